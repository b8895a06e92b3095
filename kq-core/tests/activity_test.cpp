/*
 * Checks how activity feeds and version lists are decoded from JSON. Fixture tests read a complete
 * document and compare chosen fields, while rule tests run small inline documents through
 * `outcome` and compare the text it gives: "(read)" for success, otherwise the error message. The
 * version tests also capture the log, because a skipped download shows up only there.
 */
#include <gtest/gtest.h>
#include <kq_core/activity.h>
#include <kq_core/proto/versions.h>
#include <kq_log/capture.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wire_testing.h"

namespace kq_core::activity {
namespace {

using kq_core::testing::fixture;
using kq_core::testing::outcome;

// Builds a feed with a single event. `kind` and `target` are pasted in as raw JSON, and `extra`
// goes in front of the "entry" member, so it must end with its own comma, as in `"device":null,`.
std::string feed_with_event(const std::string& kind, const std::string& target,
                            const std::string& extra = "") {
  return R"({"events":[{"at":"2024-06-19T09:00:00Z","kind":)" + kind + R"(,"target":)" + target +
         "," + extra + R"("entry":"67e55044-10b1-426f-9247-bb680e5fe0c8"}]})";
}
const std::string kWorking = R"({"type":"working_time"})";

// The size is asserted before indexing, since a shorter list would make the lines below read past
// its end.
TEST(ActivityResponse, FixtureHoldsEveryKindAndTarget) {
  const auto r = wire::decode<ActivityResponse>(fixture("activity.json"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->events.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<ActivityKind::Started>(r->events[0].kind));
  EXPECT_EQ(r->events[1].kind, ActivityKind{ActivityKind::Stopped{Seconds{2700}}});
  EXPECT_EQ(r->events[2].kind.duration(), Seconds{5400});
  // A correction may be negative: 1800 seconds are taken away here.
  EXPECT_EQ(r->events[3].kind, ActivityKind{ActivityKind::Corrected{Seconds{-1800}}});
  EXPECT_FALSE(r->events[3].device);
  EXPECT_TRUE(std::holds_alternative<ActivityTarget::WorkingTime>(r->events[3].target));
  EXPECT_EQ(r->events[5].kind, ActivityKind{ActivityKind::Deleted{Seconds{900}}});
  const auto& ticket = std::get<ActivityTarget::Ticket>(r->events[2].target);
  EXPECT_EQ(ticket.reference, "acme/menubar#88");
  EXPECT_FALSE(ticket.title);
  ASSERT_EQ(r->devices.size(), 2u);
  EXPECT_EQ(r->devices[1].kind, proto::DeviceKind::BrowserExtension);
}

// Pins which deviations are tolerated. `devices` may be missing but not null, `device` and `title`
// may be null, unneeded members such as a duration on `started` are ignored, and `type` need not
// come first. A missing required field, a fractional duration or an unknown type refuses the whole
// feed.
TEST(ActivityResponse, EventRules) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  const std::string ticket = R"({"type":"ticket","key":"k","reference":"g/a#1"})";
  const Case cases[] = {
      {R"({"events":[]})", "(read)"},
      {R"({"devices":[]})", "missing field `events`"},
      {R"({"events":[],"devices":null})", "invalid type: null, expected a sequence"},
      {feed_with_event(R"({"type":"started","duration":5})", kWorking, R"("device":null,)"),
       "(read)"},
      {feed_with_event(R"({"type":"stopped"})", kWorking), "missing field `duration`"},
      {feed_with_event(R"({"type":"stopped","duration":1.5})", kWorking),
       "invalid type: floating point `1.5`, expected i64"},
      {feed_with_event(R"({"duration":-60,"type":"booked"})", kWorking), "(read)"},
      {feed_with_event(R"({"type":"paused"})", kWorking),
       "unknown variant `paused`, expected one of `started`, `stopped`, `booked`, `corrected`, "
       "`deleted`"},
      {feed_with_event(R"({"type":"started"})", ticket), "(read)"},
      {feed_with_event(R"({"type":"started"})",
                       R"({"type":"ticket","key":"k","reference":"r","title":null})"),
       "(read)"},
      {feed_with_event(R"({"type":"started"})", R"({"type":"ticket","key":"k"})"),
       "missing field `reference`"},
      {feed_with_event(R"({"type":"started"})", R"({"type":"working_time","key":"k"})"), "(read)"},
      {feed_with_event(R"({"type":"started"})", R"({"type":"project"})"),
       "unknown variant `project`, expected `working_time` or `ticket`"},
      {feed_with_event(R"({"type":"started"})", kWorking, R"("entryStart":"2024-06-19",)"),
       "invalid timestamp: expected time after the date"},
  };
  // The document is added to the failure text, because the rows share one check.
  for (const Case& c : cases) EXPECT_EQ(outcome<ActivityResponse>(c.doc), c.expected) << c.doc;
}

// Fields of the response itself have defaults, so `{}` decodes to an empty service and no clients.
// Inside a client entry the rules are stricter: `file` must be there, while `version` and `sha256`
// may be absent.
TEST(VersionsResponse, FixtureAndRules) {
  using proto::versions::DownloadKind;
  using proto::versions::VersionsResponse;
  const auto r = wire::decode<VersionsResponse>(fixture("versions.json"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->service, "2.8.1");
  ASSERT_EQ(r->clients.size(), 6u);
  EXPECT_EQ(r->clients[3].kind, DownloadKind::Macos);
  EXPECT_EQ(r->clients[3].version, "1.3.32");
  EXPECT_FALSE(r->clients[4].version);
  EXPECT_FALSE(r->clients[2].sha256);
  const auto empty = *wire::decode<VersionsResponse>("{}");
  EXPECT_EQ(empty.service, "");
  EXPECT_TRUE(empty.clients.empty());
  EXPECT_EQ(outcome<VersionsResponse>(R"({"clients":[{"kind":"macos","url":"u"}]})"),
            "missing field `file`");
}

// A kind this build does not know costs only its own entry, never the feed.
TEST(VersionsResponse, DownloadsOfUnknownKindsAreSkipped) {
  using proto::versions::DownloadKind;
  using proto::versions::VersionsResponse;
  // Must exist before the decode, whose log lines it is there to collect.
  kq_log::Capture capture;
  const auto r = wire::decode<VersionsResponse>(
      R"({"service":"3.0.0","clients":[)"
      R"({"kind":"windows","version":"9.9.9","file":"w.msi","url":"https://dl/w"},)"
      R"({"kind":"macos","version":"1.4.0","file":"m.dmg","url":"https://dl/m"},)"
      R"({"kind":"MacOS","version":"9.9.9","file":"M.dmg","url":"https://dl/M"},)"
      R"({"kind":"gnome","file":"g.zip","url":"https://dl/g"}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  // Two of the four entries are left, in their input order. `MacOS` is dropped because kinds are
  // compared with their case.
  ASSERT_EQ(r->clients.size(), 2u);
  EXPECT_EQ(r->clients[0].kind, DownloadKind::Macos);
  EXPECT_EQ(r->clients[0].file, "m.dmg");
  EXPECT_EQ(r->clients[1].kind, DownloadKind::Gnome);
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{
          "DEBUG kq_core::proto::versions: download of an unknown kind skipped file=\"w.msi\"",
          "DEBUG kq_core::proto::versions: download of an unknown kind skipped file=\"M.dmg\""}));

  // The same rule for the positional form, where objects are written as arrays and the fields go
  // by order. The only client is of an unknown kind, so the list ends up empty without an error.
  const auto only_unknown =
      wire::decode<VersionsResponse>(R"([ "1", [ ["windows", "1.0.0", "f", "u", null] ] ])");
  ASSERT_TRUE(only_unknown.ok()) << only_unknown.error();
  EXPECT_TRUE(only_unknown->clients.empty());
  // The rest of an entry of an unknown kind is still read by the rules.
  EXPECT_EQ(outcome<VersionsResponse>(R"({"clients":[{"kind":"windows","url":"u"}]})"),
            "missing field `file`");
  // A number is no kind at all, so it is an error and not an unknown kind to skip. Only the
  // refusal is checked here, not its wording.
  EXPECT_NE(outcome<VersionsResponse>(R"({"clients":[{"kind":7,"file":"f","url":"u"}]})"),
            "(read)");
}

}  // namespace
}  // namespace kq_core::activity
