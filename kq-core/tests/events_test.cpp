/*
 * Checks how server events are read from JSON, which documents are refused and with what message,
 * and how lists of change kinds print. The `type` key picks the case. Unfamiliar names are
 * tolerated, so a type or kind the client does not know still decodes, while malformed structure
 * is an error.
 */
#include <gtest/gtest.h>
#include <kq_core/proto/events.h>

#include <string>

namespace kq_core::proto::events {
namespace {

using Kinds = std::vector<ChangeKind>;

TEST(ServerEvent, ReadsEveryCase) {
  struct Case {
    const char* doc;
    ServerEvent expected;
  };
  // Kinds keep their order and their duplicates, and an unmatched name becomes Other in its place:
  // "SYNC" and "time_account" differ from the known spellings. For a ping or an unknown type the
  // remaining keys are not checked, so "kinds":5 does no harm under "Changed".
  const Case cases[] = {
      {R"({"type":"changed","kinds":[]})", ServerEvent::Changed{}},
      {R"({"type":"changed","kinds":["sync","SYNC","pages","sync"]})",
       ServerEvent::Changed{
           {ChangeKind::Sync, ChangeKind::Other, ChangeKind::Pages, ChangeKind::Sync}}},
      {R"({"kinds":["presence","timeAccount","time_account",""],"type":"changed"})",
       ServerEvent::Changed{
           {ChangeKind::Presence, ChangeKind::TimeAccount, ChangeKind::Other, ChangeKind::Other}}},
      {R"({"type":"changed","at":"2024-06-19T08:00:00Z","kinds":["sync"]})",
       ServerEvent::Changed{{ChangeKind::Sync}}},
      {R"({"type":"ping"})", ServerEvent::Ping{}},
      {R"({"type":"ping","kinds":[1]})", ServerEvent::Ping{}},
      {R"({"type":"PING"})", ServerEvent::Unknown{}},
      {R"({"type":"Changed","kinds":5})", ServerEvent::Unknown{}},
      {R"({"type":""})", ServerEvent::Unknown{}},
      {R"( {"type":"hello","payload":{"x":[null]}} )", ServerEvent::Unknown{}},
  };
  for (const Case& c : cases) {
    const auto r = wire::decode<ServerEvent>(c.doc);
    // Leaves the test at the first document that fails, since the value is dereferenced next.
    ASSERT_TRUE(r.ok()) << c.doc << ": " << r.error();
    EXPECT_TRUE(*r == c.expected) << c.doc;
  }
}

TEST(ServerEvent, FailuresNameTheCause) {
  struct Case {
    const char* doc;
    const char* message;
  };
  // Tolerance ends at the JSON type: a `type` that is null, a number or a boolean fails instead of
  // becoming Unknown, and so does a number among the kinds. Both `type` and the `kinds` of a
  // change are required and may appear once.
  const Case cases[] = {
      {R"({"type":"changed"})", "missing field `kinds`"},
      {R"({"type":"changed","kinds":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"changed","kinds":["sync",1]})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"type":"changed","kinds":[],"kinds":[]})", "duplicate field `kinds`"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kinds":[]})", "missing field `type`"},
      {R"({"type":"ping","type":"ping"})", "duplicate field `type`"},
      {R"({"type":"ping"}{})", "trailing characters"},
      {R"({"type":"ping"},)", "trailing characters"},
      {R"("ping")", "invalid type: string \"ping\", expected internally tagged enum ServerEvent"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    const auto r = wire::decode<ServerEvent>(c.doc);
    ASSERT_FALSE(r.ok()) << c.doc;
    EXPECT_EQ(r.error().message, c.message) << c.doc;
  }
  // Whitespace after the document is fine, unlike the stray brace pair and comma above. Not a raw
  // string, because the newline and tab must be real characters.
  EXPECT_TRUE(wire::decode<ServerEvent>("{\"type\":\"ping\"}\n\t ").ok());
}

TEST(ChangeKind, DiagnosticForms) {
  // Prints the enumerator names, not the wire spelling: TimeAccount here, "timeAccount" in JSON.
  EXPECT_EQ(debug(Kinds{ChangeKind::Sync, ChangeKind::TimeAccount}), "[Sync, TimeAccount]");
  EXPECT_EQ(debug(Kinds{}), "[]");
  EXPECT_EQ(debug(Kinds{ChangeKind::Presence, ChangeKind::Pages, ChangeKind::Other}),
            "[Presence, Pages, Other]");
}

}  // namespace
}  // namespace kq_core::proto::events
