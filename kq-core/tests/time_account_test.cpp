/*
 * Checks how the JSON of a time account is decoded, which of its members may be absent or null,
 * and how day kinds survive a round trip. The account builder supplies the members that the
 * document needs, and each case puts its own in front. Errors are compared as text through
 * outcome; values are read from wire::decode.
 */
#include <gtest/gtest.h>
#include <kq_core/proto/time_account.h>

#include <string>

#include "wire_testing.h"

namespace kq_core::proto::time_account {
namespace {

using kq_core::testing::outcome;

// An account document with `extra` members first.
std::string account(const std::string& extra) {
  // Because extra comes first, it must end with a comma, and a key it repeats is met here before
  // the fixed one. A valid "until" in extra thus makes the later one the duplicate, while
  // "weekStart":null fails at its own value before the second is reached.
  return "{" + extra +
         R"("employee":"Jane","weekStart":"2024-06-17","weekEnd":"2024-06-23","until":"2024-06-19",)"
         R"("targetMinutesUntilToday":1350,"targetMinutesRestOfWeek":900,"asOf":"2024-06-19T10:00:00Z"})";
}

TEST(TimeAccountDto, MembersAndTheirRules) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  // Key spelling is exact: the days use expectedWorkminutes with a small m, so expectedWorkMinutes
  // is skipped as unknown and the real key counts as missing. In the case without weekEnd, asOf is
  // absent too, and weekEnd is the one named. An empty array fails at length 0 because its first
  // element, unlike days, has no default.
  const Case cases[] = {
      {account(""), "(read)"},
      {account(R"("days":null,)"), "invalid type: null, expected a sequence"},
      {account(R"("balanceMinutes":null,"targetMinutesBeforeWeek":null,"balanceFrom":null,)"),
       "(read)"},
      {account(R"("until":"2024-06-20",)"), "duplicate field `until`"},
      {account(R"("weekStart":null,)"), "invalid type: null, expected a date string"},
      {R"({"weekStart":"2024-06-17"})", "missing field `employee`"},
      {R"({"employee":"J","weekStart":"2024-06-17","until":"2024-06-19","targetMinutesUntilToday":1,)"
       R"("targetMinutesRestOfWeek":1})",
       "missing field `weekEnd`"},
      {account(R"("employee":null,)"), "invalid type: null, expected a string"},
      {account(R"("balanceMinutes":1.5,)"), "invalid type: floating point `1.5`, expected i64"},
      {account(R"("days":[{"date":"2024-06-17","expectedWorkMinutes":450,"kind":"work"}],)"),
       "missing field `expectedWorkminutes`"},
      {account(R"("days":[{"date":"2024-06-17","expectedWorkminutes":450,"kind":null}],)"),
       "expected value"},
      {"[]", "invalid length 0, expected struct TimeAccountDto with 11 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<TimeAccountDto>(c.doc), c.expected) << c.doc;
  const auto empty = *wire::decode<TimeAccountDto>(account(""));
  EXPECT_TRUE(empty.days.empty());
  EXPECT_FALSE(empty.balance_minutes);
  EXPECT_FALSE(empty.balance_from);
  // A balance may be negative, so its sign must be kept.
  EXPECT_EQ(wire::decode<TimeAccountDto>(account(R"("balanceMinutes":-90,)"))->balance_minutes,
            Minutes{-90});
}

TEST(TimeAccountDay, KindsOutsideTheTableReadAsOther) {
  // Covers an unknown member (note), a kind in the wrong case, a kind outside the table, members
  // in another order and negative minutes.
  const auto r = wire::decode<TimeAccountDto>(
      account(R"("days":[{"date":"2024-06-17","expectedWorkminutes":450,"kind":"work","note":"x"},)"
              R"({"date":"2024-06-17","expectedWorkminutes":0,"kind":"WORK"},)"
              R"({"expectedWorkminutes":-30,"kind":"half_day","date":"2024-06-18"},)"
              R"({"date":"2024-06-19","expectedWorkminutes":0,"kind":"sick"}],)"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->days.size(), 4u);
  EXPECT_EQ(r->days[0].kind, DayKind::Work);
  EXPECT_EQ(r->days[1].kind, DayKind::Other);
  // Two days with the same date both stay in the list; decoding neither merges nor rejects them.
  EXPECT_EQ(r->days[1].date, r->days[0].date);
  EXPECT_EQ(r->days[2].kind, DayKind::Other);
  EXPECT_EQ(r->days[2].expected_workminutes, Minutes{-30});
  EXPECT_EQ(r->days[3].kind, DayKind::Sick);

  // The text behind Other is gone; it is written as one that reads back as Other.
  const auto again = wire::decode<TimeAccountDto>(wire::encode(*r));
  ASSERT_TRUE(again.ok()) << again.error();
  // Equality holds although "WORK" and "half_day" are lost, since both were already Other in the
  // first result.
  EXPECT_EQ(*again, *r);
}

}  // namespace
}  // namespace kq_core::proto::time_account
