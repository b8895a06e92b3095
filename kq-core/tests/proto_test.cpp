#include <gtest/gtest.h>
#include <kq_core/proto.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wire_testing.h"

namespace kq_core::proto {
namespace {

using kq_core::testing::fixture;
using kq_core::testing::outcome;

constexpr const char* kMeta =
    R"({"updatedAt":"2024-06-19T08:05:00Z","device":"67e55044-10b1-426f-9247-bb680e5fe0c8"})";

// The minimal fixture with `members` spliced in after its opening brace.
std::string minimal_with(const std::string& members) {
  std::string doc = fixture("state_minimal.json");
  doc.insert(1, members);
  return doc;
}

TEST(StateView, FullFixtureReadsEveryMember) {
  const auto r = wire::decode<StateView>(fixture("state_full.json"));
  ASSERT_TRUE(r.ok()) << r.error();
  const StateView& s = *r;
  EXPECT_EQ(s.user.username, "jdoe");
  EXPECT_EQ(s.user.device_kind, DeviceKind::Macos);
  EXPECT_TRUE(s.preferences.auto_stop_others);
  EXPECT_EQ(s.preferences.minutes_per_day, Minutes{450});
  ASSERT_EQ(s.tracked.size(), 3u);
  ASSERT_TRUE(s.tracked[0].snapshot);
  EXPECT_EQ(s.tracked[0].snapshot->data.labels.size(), 3u);
  EXPECT_EQ(s.tracked[0].snapshot->data.forge_project_id, 311u);
  ASSERT_TRUE(s.tracked[1].running);
  EXPECT_TRUE(s.tracked[1].running->is_running());
  EXPECT_EQ(s.tracked[1].presence.at(0).name, "Max M\xc3\xbcller");
  EXPECT_EQ(s.tracked[2].snapshot->data.state, ticket::TicketState::Closed);
  EXPECT_TRUE(s.tracked[2].tracked.closed_upstream);
  ASSERT_EQ(s.open_pages.size(), 2u);
  EXPECT_FALSE(s.open_pages[1].tracked);
  ASSERT_TRUE(s.running_working_time);
  EXPECT_TRUE(s.running_working_time->kind.is_working_time());
  EXPECT_EQ(s.today, *CivilDate::from_ymd(2024, 6, 19));
  EXPECT_EQ(s.working_time_today_seconds, Seconds{11610});
  ASSERT_TRUE(s.time_account);
  EXPECT_EQ(s.time_account->days.size(), 7u);
  EXPECT_EQ(s.time_account->balance_minutes, Minutes{-95});
  EXPECT_EQ(s.server_time, *Instant::parse("2024-06-19T10:15:30Z"));
}

TEST(StateView, MinimalFixtureTakesDefaults) {
  const auto r = wire::decode<StateView>(fixture("state_minimal.json"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->tracked.empty());
  EXPECT_TRUE(r->open_pages.empty());
  EXPECT_FALSE(r->running_working_time);
  EXPECT_FALSE(r->working_time_today_seconds);
  EXPECT_FALSE(r->time_account);
  EXPECT_FALSE(r->user.avatar_url);
  EXPECT_FALSE(r->preferences.auto_stop_others);
  EXPECT_TRUE(r->preferences.stop_tasks_with_working_time);
  EXPECT_TRUE(r->preferences.remove_closed_tickets);
  EXPECT_EQ(r->preferences.minutes_per_day, Minutes{480});
}

TEST(StateView, MemberRules) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  const Case cases[] = {
      {minimal_with(R"("tracked":null,)"), "invalid type: null, expected a sequence"},
      {minimal_with(R"("openPages":null,)"), "invalid type: null, expected a sequence"},
      {minimal_with(R"("timeAccount":null,"runningWorkingTime":null,)"), "(read)"},
      {minimal_with(R"("timeAccount":null,"timeAccount":null,)"), "duplicate field `timeAccount`"},
      {R"({"user":{},"todayTaskMinutes":1})", "missing field `userId`"},
      {R"({"todayTaskMinutes":1,"yesterdayTaskMinutes":1})", "missing field `user`"},
      {minimal_with(R"("x":{"y":[1,{"z":[]}]},)"), "(read)"},
      {minimal_with(R"("todayTaskMinutes":12.0,)"),
       "invalid type: floating point `12.0`, expected i64"},
      {"{\"preferences\":{\"meta\":" + std::string(kMeta) +
           R"(},"user":{"userId":"67e55044-10b1-426f-9247-bb680e5fe0c8","username":"u","name":"n",)"
           R"("deviceId":"67e55044-10b1-426f-9247-bb680e5fe0c8","deviceName":"d","deviceKind":"macos"},)"
           R"("todayTaskMinutes":1,"yesterdayTaskMinutes":1,"workingTimeTodayMinutes":1,"workingTimeWeekMinutes":1})",
       "missing field `today`"},
      {fixture("state_minimal.json") + "{}", "trailing characters"},
      {fixture("state_minimal.json") + " \n\t\r\n", "(read)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<StateView>(c.doc), c.expected) << c.doc;
  // With the key replaced rather than repeated.
  std::string doc = fixture("state_minimal.json");
  const std::string key = "\"todayTaskMinutes\": 0";
  doc.replace(doc.find(key), key.size(), "\"todayTaskMinutes\": 12.0");
  EXPECT_EQ(outcome<StateView>(doc), "invalid type: floating point `12.0`, expected i64");
  doc.replace(doc.find("12.0"), 4, "-5");
  EXPECT_EQ(wire::decode<StateView>(doc)->today_task_minutes, Minutes{-5});
}

TEST(StateView, KeysInAnyOrderReadTheSame) {
  const auto full = *wire::decode<StateView>(fixture("state_full.json"));
  // Written back in declaration order and read again: the same document.
  const std::string written = wire::encode(full);
  EXPECT_EQ(*wire::decode<StateView>(written), full);
  // Members reversed.
  const std::string minimal = fixture("state_minimal.json");
  const auto a = *wire::decode<StateView>(minimal);
  const std::string reversed =
      R"({"serverTime":"2024-06-19T06:00:00Z","workingTimeWeekMinutes":0,"workingTimeTodayMinutes":0,)"
      R"("yesterdayTaskMinutes":0,"todayTaskMinutes":0,"today":"2024-06-19","preferences":{"meta":)"
      R"({"device":"9b2f1c44-7d1e-4a53-8c2e-0f5d6a7b8c9d","updatedAt":"2024-05-02T07:30:00Z","deletedAt":null,"dirty":false}},)"
      R"("user":{"deviceKind":"macos","deviceName":"Jane's MacBook Pro","deviceId":"9b2f1c44-7d1e-4a53-8c2e-0f5d6a7b8c9d",)"
      R"("name":"Jane Doe","username":"jdoe","userId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}})";
  const auto b = wire::decode<StateView>(reversed);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b, a);
}

TEST(UserPreferences, DefaultsDifferPerKey) {
  EXPECT_EQ(outcome<settings::UserPreferences>("{}"), "missing field `meta`");
  EXPECT_EQ(outcome<settings::UserPreferences>(R"({"autoStopOthers":null,"meta":)" +
                                               std::string(kMeta) + "}"),
            "invalid type: null, expected a boolean");
  const auto p = *wire::decode<settings::UserPreferences>(R"({"meta":)" + std::string(kMeta) + "}");
  EXPECT_FALSE(p.auto_stop_others);
  EXPECT_TRUE(p.stop_tasks_with_working_time);
  EXPECT_TRUE(p.remove_closed_tickets);
  EXPECT_EQ(p.minutes_per_day, Minutes{480});
}

TEST(DeviceKind, UnknownKindsReadAsOtherAndWriteAsOther) {
  EXPECT_EQ(*wire::decode<DeviceKind>(R"("macos")"), DeviceKind::Macos);
  EXPECT_EQ(wire::encode(*wire::decode<DeviceKind>(R"("macos")")), R"("macos")");
  EXPECT_EQ(*wire::decode<DeviceKind>(R"("vision_pro")"), DeviceKind::Other);
  EXPECT_EQ(wire::encode(DeviceKind::Other), R"("other")");
  EXPECT_EQ(wire::encode(DeviceKind::BrowserExtension), R"("browser_extension")");
  EXPECT_EQ(outcome<DeviceKind>("null"), "expected value");
  const auto me =
      R"({"userId":"67e55044-10b1-426f-9247-bb680e5fe0c8","username":"u","name":"n","avatarUrl":null,)"
      R"("deviceId":"67e55044-10b1-426f-9247-bb680e5fe0c8","deviceName":"d","deviceKind":null})";
  EXPECT_EQ(outcome<MeDto>(me), "expected value");
}

TEST(OpenPageView, TitleAndStateAreOptional) {
  const std::string base =
      R"({"key":"k","shortRef":"g/a#1","webUrl":"u","tracked":false,"active":true)";
  const auto r = wire::decode<open_pages::OpenPageView>(base + R"(,"device":"d"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->title);
  EXPECT_FALSE(r->state);
  EXPECT_EQ(
      wire::decode<open_pages::OpenPageView>(base + R"(,"device":"d","state":"reopened"})")->state,
      ticket::TicketState::Unknown);
  EXPECT_EQ(outcome<open_pages::OpenPageView>(base + "}"), "missing field `device`");
}

TEST(RequestBodies, WrittenCompactlyInDeclarationOrder) {
  const ids::TicketKey key("gitlab|https://git.example.com|group/app|issue|42");
  EXPECT_EQ(
      wire::encode(BookRequest{BookTargetDto::Ticket{key}, "1h 30m", "n"}),
      R"({"target":{"type":"ticket","ticket":"gitlab|https://git.example.com|group/app|issue|42"},)"
      R"("text":"1h 30m","note":"n"})");
  EXPECT_EQ(wire::encode(BookRequest{BookTargetDto::WorkingTime{}, " -2h [26.12.2026]", ""}),
            R"({"target":{"type":"working_time"},"text":" -2h [26.12.2026]","note":""})");
  EXPECT_EQ(
      wire::encode(BookRequest{BookTargetDto::WorkingTime{}, "1h", "say \"hi\"\nK\xc3\xa4se"}),
      R"({"target":{"type":"working_time"},"text":"1h","note":"say \"hi\"\nK)"
      "\xc3\xa4"
      R"(se"})");
  EXPECT_EQ(wire::encode(StartTimerRequest{key}),
            R"({"ticket":"gitlab|https://git.example.com|group/app|issue|42"})");
  EXPECT_EQ(wire::encode(TrackRequest{key}),
            R"({"key":"gitlab|https://git.example.com|group/app|issue|42"})");
  EXPECT_EQ(wire::encode(StopRequest{}), R"({"entryId":null,"at":null})");
  const entry::EntryId id{*Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8")};
  EXPECT_EQ(wire::encode(StopRequest{id, std::nullopt}),
            R"({"entryId":"67e55044-10b1-426f-9247-bb680e5fe0c8","at":null})");
  EXPECT_EQ(kWorkingTimeStartBody, "{}");
}

TEST(RequestBodies, BookingDiagnosticForm) {
  const ids::TicketKey key("gitlab|h|p|issue|1");
  EXPECT_EQ(
      (BookRequest{BookTargetDto::Ticket{key}, "2h", "a \"b\""}).debug(),
      R"(BookRequest { target: Ticket { ticket: TicketKey("gitlab|h|p|issue|1") }, text: "2h", note: "a \"b\"" })");
  EXPECT_EQ((BookRequest{BookTargetDto::WorkingTime{}, "1:30", "x\ny"}).debug(),
            R"(BookRequest { target: WorkingTime, text: "1:30", note: "x\ny" })");
}

TEST(ApiError, LenientAboutShapeStrictAboutContent) {
  struct Case {
    const char* body;
    std::optional<ApiError> expected;
  };
  const Case cases[] = {
      {R"({"error":"not_found","message":"no such ticket"})",
       ApiError{"not_found", "no such ticket"}},
      {R"( {"message":"m","details":{"a":[1]},"error":"e"} )", ApiError{"e", "m"}},
      {R"(["e","m"])", ApiError{"e", "m"}},
      {R"(["e"])", std::nullopt},
      {R"(["e","m","x"])", std::nullopt},
      {R"({"error":"e","message":5})", std::nullopt},
      {R"({"error":"e"})", std::nullopt},
      {R"({"error":"e","message":"m","error":"f"})", std::nullopt},
      {R"({"error":"e","message":"m"}{"error":"e","message":"m"})", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
      {"42", std::nullopt},
      {"<html>Bad Gateway</html>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_api_error(c.body), c.expected) << c.body;
  EXPECT_EQ(outcome<ApiError>("[]"), "invalid length 0, expected struct ApiError with 2 elements");
  EXPECT_EQ(outcome<ApiError>("7"), "invalid type: integer `7`, expected struct ApiError");
}

}  // namespace
}  // namespace kq_core::proto
