/*
 * Pins down the JSON form of time entries, ticket references and second counts, including the
 * exact wording of decoding errors. Small helpers assemble documents from raw JSON fragments, so a
 * test can swap in a single bad value or key and compare the resulting message. The tables then
 * cover defaults, null, duplicate and unknown keys, closed enumerations and number ranges. Another
 * test writes an entry back and reads it again to show that nothing is lost.
 */
#include <gtest/gtest.h>
#include <kq_core/entry.h>

#include <string>

namespace kq_core::entry {
namespace {

using wire::decode;

constexpr const char* kMeta =
    R"({"updatedAt":"2024-06-19T08:05:00Z","device":"67e55044-10b1-426f-9247-bb680e5fe0c8"})";
constexpr const char* kTicket =
    R"({"forge":"gitlab","instance":"https://git.example.com","project":"group/app","kind":"issue","iid":42})";

// A time entry document with `extra` inserted before its last key.
std::string entry_doc(const std::string& kind, const std::string& extra = "") {
  // Both arguments are pasted in as raw JSON, so a non-empty `extra` must end with its own comma.
  // The fixed keys are the ones an entry cannot do without; `end`, `note` and `invoiced` are left
  // out so that their defaults can be tested. Passing `start` again through `extra` produces a
  // duplicate key on purpose.
  return R"({"id":"11111111-2222-3333-4444-555555555555","kind":)" + kind +
         R"(,"source":"timer","start":"2024-06-19T08:00:00Z",)" + extra + R"("meta":)" + kMeta +
         "}";
}
std::string task_kind() {
  return std::string(R"({"type":"task","ticket":)") + kTicket + "}";
}
const std::string kWorking = R"({"type":"working_time"})";

// Folds success and failure into one string, so that a table needs a single expected column.
std::string failure(const std::string& doc) {
  const auto r = decode<TimeEntry>(doc);
  return r.ok() ? "(read)" : r.error().message;
}

TEST(TimeEntry, ReadsATaskEntryWithDefaults) {
  const auto r = decode<TimeEntry>(entry_doc(task_kind()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id.value.to_string(), "11111111-2222-3333-4444-555555555555");
  ASSERT_NE(r->kind.ticket(), nullptr);
  EXPECT_EQ(r->kind.ticket()->instance.str(), "https://git.example.com");
  EXPECT_EQ(r->kind.ticket()->iid.value, 42u);
  EXPECT_EQ(r->source, EntrySource::Timer);
  // 1718784000 is 19893 days of 86400 seconds plus 28800 seconds, which is 08:00 UTC on 19 June
  // 2024.
  EXPECT_EQ(r->start, Instant::from_unix(1718784000));
  EXPECT_FALSE(r->end);
  EXPECT_EQ(r->note, "");
  EXPECT_FALSE(r->invoiced);
  EXPECT_FALSE(r->meta.dirty);
  EXPECT_FALSE(r->meta.deleted_at);
  EXPECT_TRUE(r->is_running());
}

TEST(TimeEntry, FieldRulesAndTheirFailures) {
  struct Case {
    std::string doc;
    std::string expected;  // "(read)" or the message
  };
  // Null is accepted for `end` but not for `note` or `invoiced`, which may be left out but not
  // nulled. A repeated known key fails even when its first value was null, whereas unknown keys
  // may repeat with any mix of types. The nested `type` may follow `ticket`, and `working_time`
  // ignores a ticket of the wrong type. In the short id, 35 counts 31 hex digits and four hyphens.
  const Case cases[] = {
      {entry_doc(kWorking, R"("note":"n","invoiced":true,"end":null,)"), "(read)"},
      {entry_doc(kWorking, R"("note":null,)"), "invalid type: null, expected a string"},
      {entry_doc(kWorking, R"("invoiced":null,)"), "invalid type: null, expected a boolean"},
      {entry_doc(kWorking, R"("end":null,"end":"2024-06-19T09:00:00Z",)"), "duplicate field `end`"},
      {R"({"source":"timer"})", "missing field `id`"},
      {entry_doc(kWorking, R"("x":1,"x":"two","x":[{}],"x":null,)"), "(read)"},
      {entry_doc(R"({"ticket":)" + std::string(kTicket) + R"(,"type":"task"})"), "(read)"},
      {entry_doc(R"({"type":"working_time","ticket":7})"), "(read)"},
      {entry_doc(R"({"type":"Task"})"),
       "unknown variant `Task`, expected `task` or `working_time`"},
      {entry_doc(R"({"type":"task"})"), "missing field `ticket`"},
      {entry_doc(R"({"ticket":)" + std::string(kTicket) + "}"), "missing field `type`"},
      {entry_doc(kWorking, R"("start":"2024-06-19T08:00:00Z",)"), "duplicate field `start`"},
      {entry_doc(kWorking, R"("end":"2024-06-19T09:00:00",)"),
       "invalid timestamp: missing offset (expected 'Z' or ±HH:MM)"},
      {entry_doc(kWorking, R"("end":"2024-06-19",)"),
       "invalid timestamp: expected time after the date"},
      {R"({"id":"11111111-2222-3333-4444-55555555555","kind":{"type":"working_time"}})",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 35"},
      {"[]", "invalid length 0, expected struct TimeEntry with 8 elements"},
      {"7", "invalid type: integer `7`, expected struct TimeEntry"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.doc), c.expected) << c.doc;
}

TEST(TimeEntry, SourceIsAClosedEnumeration) {
  struct Case {
    const char* source;
    std::string expected;
  };
  const Case cases[] = {
      {R"("manual")", "(read)"},
      {R"("correction")", "(read)"},
      {R"("Timer")", "unknown variant `Timer`, expected one of `timer`, `manual`, `correction`"},
      {R"("booked")", "unknown variant `booked`, expected one of `timer`, `manual`, `correction`"},
      {"null", "expected value"},
  };
  for (const Case& c : cases) {
    std::string doc = entry_doc(kWorking);
    // The 7 is the length of "timer" with its quotes, so the replacement must bring its own
    // quotes, or none in the case of null.
    doc.replace(doc.find(R"("timer")"), 7, c.source);
    EXPECT_EQ(failure(doc), c.expected) << c.source;
  }
}

TEST(TimeEntry, RunningAndDeletedFollowEndAndMeta) {
  auto entry = *decode<TimeEntry>(entry_doc(kWorking, R"("end":"2024-06-19T09:00:00Z",)"));
  EXPECT_FALSE(entry.is_running());
  entry.end.reset();
  // The epoch is a real deletion time: presence of the value counts, not whether it is zero. With
  // `end` cleared just before, the deletion alone is what keeps the entry from running.
  entry.meta.deleted_at = Instant::from_unix(0);
  EXPECT_FALSE(entry.is_running());
  EXPECT_TRUE(entry.is_deleted());
}

TEST(TicketRefWire, ConvertsInstanceAndProject) {
  struct Case {
    std::string doc;
    std::string expected;  // "(read)", or the message
  };
  // The arguments are raw JSON values, quotes included, which lets a row pass -1 or 1.0 where a
  // number belongs.
  auto ref = [](const std::string& forge, const std::string& instance, const std::string& project,
                const std::string& kind, const std::string& iid) {
    return R"({"forge":)" + forge + R"(,"instance":)" + instance + R"(,"project":)" + project +
           R"(,"kind":)" + kind + R"(,"iid":)" + iid + "}";
  };
  const Case cases[] = {
      {ref(R"("GitLab")", R"("h")", R"("p")", R"("issue")", "1"),
       "unknown variant `GitLab`, expected `gitlab` or `github`"},
      {ref(R"("github")", R"("h")", R"("p")", R"("pull_request")", "1"),
       "unknown variant `pull_request`, expected `issue` or `merge_request`"},
      {ref(R"("github")", R"("h")", R"("p")", R"("issue")", "-1"),
       "invalid value: integer `-1`, expected u64"},
      {ref(R"("github")", R"("h")", R"("p")", R"("issue")", "1.0"),
       "invalid type: floating point `1.0`, expected u64"},
      {ref(R"("github")", R"("ftp://h")", R"("p")", R"("issue")", "1"),
       "invalid instance URL: ftp://h"},
      {ref(R"("github")", R"(" h\u0020 ")", R"("//")", R"("issue")", "1"),
       "invalid project path: //"},
      {R"({"iid":1,"kind":"issue"})", "missing field `forge`"},
  };
  for (const Case& c : cases) {
    const auto r = decode<ids::TicketRef>(c.doc);
    EXPECT_EQ(r.ok() ? "(read)" : r.error().message, c.expected) << c.doc;
  }
  const auto ok = decode<ids::TicketRef>(
      ref(R"("gitlab")", R"("git.example.com/")", R"("/group/app/")", R"("merge_request")", "0"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->instance.str(), "https://git.example.com");
  EXPECT_EQ(ok->project.str(), "group/app");
  EXPECT_EQ(ok->kind, ids::TicketKind::MergeRequest);
  EXPECT_EQ(ok->iid.value, 0u);
}

TEST(TimeEntry, WriterRoundTrips) {
  const std::string doc =
      entry_doc(task_kind(), R"("end":"2024-06-19T09:00:00.5Z","note":"a\"b",)");
  const auto entry = *decode<TimeEntry>(doc);
  const std::string written = wire::encode(entry);
  // The writer spells out what the input left to defaults: `invoiced`, `deletedAt` and `dirty` all
  // appear. Key order is fixed, the half second survives as .5, and the quote in the note is
  // escaped again.
  EXPECT_EQ(
      written,
      R"({"id":"11111111-2222-3333-4444-555555555555","kind":{"type":"task","ticket":)"
      R"({"forge":"gitlab","instance":"https://git.example.com","project":"group/app","kind":"issue","iid":42}},)"
      R"("source":"timer","start":"2024-06-19T08:00:00Z","end":"2024-06-19T09:00:00.5Z","note":"a\"b",)"
      R"("invoiced":false,"meta":{"updatedAt":"2024-06-19T08:05:00Z",)"
      R"("device":"67e55044-10b1-426f-9247-bb680e5fe0c8","deletedAt":null,"dirty":false}})");
  EXPECT_EQ(*decode<TimeEntry>(written), entry);
}

TEST(Seconds, ReadsTheWholeI64RangeAndNothingElse) {
  struct Case {
    const char* doc;
    std::string expected;
  };
  // The limits are those of a signed 64-bit integer, and one step beyond either is an error, not a
  // wrap or a clamp. 18446744073709551616 is 2 to the power 64, too large even for an unsigned
  // 64-bit value, yet it is still reported as an integer. An exponent makes a number floating
  // point, so 6e1 is refused and shown as 60.0.
  const Case cases[] = {
      {"9223372036854775807", "(read)"},
      {"-9223372036854775808", "(read)"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64"},
      {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected i64"},
      {"60.0", "invalid type: floating point `60.0`, expected i64"},
      {"6e1", "invalid type: floating point `60.0`, expected i64"},
      {R"("60")", "invalid type: string \"60\", expected i64"},
      {"null", "invalid type: null, expected i64"},
  };
  for (const Case& c : cases) {
    const auto r = decode<Seconds>(c.doc);
    EXPECT_EQ(r.ok() ? "(read)" : r.error().message, c.expected) << c.doc;
  }
  EXPECT_EQ(decode<Seconds>("-90")->count, -90);
}

}  // namespace
}  // namespace kq_core::entry
