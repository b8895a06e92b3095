/*
 * Checks how ticket JSON is decoded into TicketSnapshot, TrackedTicket and TrackedView, and which
 * error text a bad document yields. Two builders splice a test's members into a fixed frame, so a
 * case shows just the part that matters. Tables pass each document through outcome and compare
 * with "(read)" or with an error text that carries no position. Where field values matter, a test
 * calls wire::decode directly and looks at the members.
 */
#include <gtest/gtest.h>
#include <kq_core/ticket.h>

#include <string>

#include "wire_testing.h"

namespace kq_core::ticket {
namespace {

// Shared by the builders below and by the TrackedTicket base, so it has to stay decodable: an
// error here would replace the one a case expects.
constexpr const char* kMeta =
    R"({"updatedAt":"2024-06-19T08:05:00Z","device":"67e55044-10b1-426f-9247-bb680e5fe0c8"})";
// The project path is read back in the first test, so a change here has to be repeated there.
constexpr const char* kRef =
    R"({"forge":"gitlab","instance":"https://git.example.com","project":"group/app","kind":"issue","iid":42})";

using kq_core::testing::outcome;

// Takes raw JSON members without a leading comma. The comma after meta is added only for a
// non-empty argument, so an empty one still gives a well-formed object.
std::string snapshot(const std::string& own_and_data) {
  return std::string(R"({"ticket":)") + kRef + R"(,"fetchedAt":"2024-06-19T08:00:00Z","meta":)" +
         kMeta + (own_and_data.empty() ? "" : ",") + own_and_data + "}";
}
// The smallest data part the cases accept: title, webUrl and state. Cases append to it, so their
// additions begin with a comma.
const std::string kData =
    R"("title":"T","webUrl":"https://git.example.com/group/app/-/issues/42","state":"open")";

// Unlike snapshot, this expects extra to end with a comma, since todayMinutes always follows it.
// The tracked object is closed before extra, which therefore lands in the outer view.
std::string tracked_view(const std::string& extra) {
  return std::string(R"({"key":"k","tracked":{"ticket":)") + kRef +
         R"(,"addedAt":"2024-06-19T07:00:00Z","meta":)" + kMeta + "}," + extra +
         R"("todayMinutes":5,"totalMinutes":-7})";
}

TEST(TicketSnapshot, MergesTheDataKeysIntoOneObject) {
  // The keys description and id match no checked member and are skipped, whatever their value.
  // 18446744073709551615 is UINT64_MAX, so the project id must not pass through a signed type or a
  // double.
  const auto r = wire::decode<TicketSnapshot>(snapshot(
      kData + R"(,"description":{"long":[1,2]},"id":99,"labels":["a","b"],"timeEstimate":3600,)"
              R"("totalTimeSpent":-60,"forgeProjectId":18446744073709551615,"milestone":null)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->data.title, "T");
  EXPECT_EQ(r->data.state, TicketState::Open);
  EXPECT_EQ(r->data.labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->data.time_estimate, Seconds{3600});
  EXPECT_EQ(r->data.total_time_spent, Seconds{-60});
  EXPECT_EQ(r->data.forge_project_id, UINT64_MAX);
  EXPECT_FALSE(r->data.milestone);
  EXPECT_FALSE(r->data.closed_at);
  EXPECT_EQ(r->ticket.project.str(), "group/app");
}

TEST(TicketSnapshot, OwnKeysAreCheckedBeforeTheData) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  // The order of checks decides the message. With only fetchedAt present, both ticket and title
  // are absent and ticket is named, because the record's own keys come first. A second "ticket":{}
  // is called a duplicate, not an incomplete ticket, so its value is not what gets judged.
  // 9223372036854775808 is one above the largest i64. The skipped key extra still needs valid
  // syntax, hence the trailing comma error.
  const Case cases[] = {
      {snapshot(kData), "(read)"},
      {snapshot(kData + R"(,"title":"again")"), "duplicate field `title`"},
      {snapshot(kData + R"(,"ticket":{})"), "duplicate field `ticket`"},
      {R"({"fetchedAt":"2024-06-19T08:00:00Z"})", "missing field `ticket`"},
      {snapshot(R"("webUrl":"u","state":"open")"), "missing field `title`"},
      {snapshot(R"("title":"t","state":"open")"), "missing field `webUrl`"},
      {snapshot(kData + R"(,"labels":null)"), "invalid type: null, expected a sequence"},
      {snapshot(kData + R"(,"labels":["a",1])"), "invalid type: integer `1`, expected a string"},
      {snapshot(kData + R"(,"timeEstimate":1.5)"),
       "invalid type: floating point `1.5`, expected i64"},
      {snapshot(kData + R"(,"timeEstimate":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {snapshot(kData + R"(,"forgeProjectId":-1)"), "invalid value: integer `-1`, expected u64"},
      {snapshot(kData + R"(,"forgeProjectId":1e3)"),
       "invalid type: floating point `1000.0`, expected u64"},
      {snapshot(kData + R"(,"extra":[1,])"), "trailing comma"},
      {snapshot(R"("title":"t","webUrl":"u","state":null)"),
       "invalid type: null, expected string or map"},
      {snapshot(R"("title":"t","webUrl":"u","state":3)"),
       "invalid type: integer `3`, expected string or map"},
      {"[]", "invalid type: sequence, expected struct TicketSnapshot"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<TicketSnapshot>(c.doc), c.expected) << c.doc;
}

TEST(TicketState, UnlistedTextsReadAsUnknown) {
  struct Case {
    const char* text;
    TicketState state;
  };
  // Texts are matched exactly: "Open" differs in case and " open" by its space, so both become
  // Unknown instead of failing.
  const Case cases[] = {{"open", TicketState::Open},       {"closed", TicketState::Closed},
                        {"merged", TicketState::Merged},   {"locked", TicketState::Locked},
                        {"unknown", TicketState::Unknown}, {"Open", TicketState::Unknown},
                        {"draft", TicketState::Unknown},   {" open", TicketState::Unknown}};
  for (const Case& c : cases) {
    const auto r = wire::decode<TicketSnapshot>(
        snapshot(std::string(R"("title":"t","webUrl":"u","state":")") + c.text + "\""));
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->data.state, c.state) << c.text;
  }
  // The fallback covers strings only; null is still an error.
  EXPECT_EQ(outcome<TicketState>("null"), "expected value");
}

TEST(TrackedView, OptionalAndDefaultedMembers) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  // Null is accepted for snapshot and running but not for presence, which may be left out yet must
  // be an array when given. The todayMinutes case is a duplicate because the builder appends its
  // own todayMinutes after extra.
  const Case cases[] = {
      {tracked_view(""), "(read)"},
      {tracked_view(R"("snapshot":null,"running":null,)"), "(read)"},
      {tracked_view(R"("presence":null,)"), "invalid type: null, expected a sequence"},
      {tracked_view(R"("presence":[{"username":"u","name":"n","since":"2024-06-19T07:00:00Z"}],)"),
       "(read)"},
      {tracked_view(R"("presence":[{"username":"u","since":"2024-06-19T07:00:00Z"}],)"),
       "missing field `name`"},
      {tracked_view(R"("todayMinutes":1,)"), "duplicate field `todayMinutes`"},
      {tracked_view(R"("snapshot":{},)"), "missing field `ticket`"},
      {R"({"key":"k"})", "missing field `tracked`"},
      {R"({"key":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<TrackedView>(c.doc), c.expected) << c.doc;
  // With no extra members the optional parts take their defaults, while the minutes come from the
  // builder, including a negative total.
  const auto r = *wire::decode<TrackedView>(tracked_view(""));
  EXPECT_EQ(r.key.str(), "k");
  EXPECT_FALSE(r.tracked.closed_upstream);
  EXPECT_EQ(r.today_minutes, Minutes{5});
  EXPECT_EQ(r.total_minutes, Minutes{-7});
  EXPECT_TRUE(r.presence.empty());
  EXPECT_FALSE(r.snapshot);
}

TEST(TrackedTicket, ClosedUpstreamDefaultsToFalseButNullFails) {
  // Left without its closing brace, so that each case can add a member or just close the object.
  const std::string base =
      std::string(R"({"ticket":)") + kRef + R"(,"addedAt":"2024-06-19T07:00:00Z","meta":)" + kMeta;
  EXPECT_FALSE(wire::decode<TrackedTicket>(base + "}")->closed_upstream);
  EXPECT_TRUE(wire::decode<TrackedTicket>(base + R"(,"closedUpstream":true})")->closed_upstream);
  EXPECT_EQ(outcome<TrackedTicket>(base + R"(,"closedUpstream":null})"),
            "invalid type: null, expected a boolean");
}

}  // namespace
}  // namespace kq_core::ticket
