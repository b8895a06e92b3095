/*
 * Checks how a timer toggle changes a state on the client before the service has answered. Most
 * rules sit in one table whose cases prepare a state, apply a toggle at a given instant and
 * compare the whole resulting state with an expected one, so an unintended change to another field
 * fails too. Separate tests cover the made-up entries field by field, the independence of result
 * and input, and the helpers stop and running_ticket. The cases are worked out from the full
 * fixture's running entries and its serverTime.
 */
#include <gtest/gtest.h>
#include <kq_gnome_wasm/optimistic.h>

#include <functional>

#include "fixture.h"

namespace kq_gnome_wasm::optimistic {
namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::entry::EntryId;
using kq_core::entry::TimeEntry;
using kq_core::ids::TicketKey;
using kq_core::proto::StateView;
using testing::at;
using testing::plus;

// In the full fixture: the issue does not run, the merge request runs since 09:40 (before
// serverTime 10:15:30), the GitHub issue does not run; the working time runs since 07:02.
// Both preferences (autoStopOthers, stopTasksWithWorkingTime) are on.
const TicketKey kIssue{"gitlab|https://gitlab.example.com|platform/billing|issue|1423"};
const TicketKey kMerge{"gitlab|https://gitlab.example.com|platform/billing|merge_request|587"};
// Positions in the fixture's tracked list; the tests index it directly, so reordering the
// fixture's tickets breaks them.
constexpr size_t kIssueAt = 0, kMergeAt = 1, kOtherAt = 2;
const Instant kServer = at("2024-06-19T10:15:30Z");

// The entry the client makes up for a ticket timer it starts before the service answers.
TimeEntry started_task(const kq_core::ids::TicketRef& ticket, Instant now) {
  return TimeEntry{.id = {},
                   .kind = kq_core::entry::EntryKind::Task{ticket},
                   .source = kq_core::entry::EntrySource::Timer,
                   .start = now,
                   .end = {},
                   .note = {},
                   .invoiced = false,
                   .meta = {.updated_at = now, .device = {}, .deleted_at = {}, .dirty = true}};
}

// Checks an entry made up by the client: nil id and device, no end, started and updated at now,
// and marked dirty. A failed ASSERT leaves just this helper, and the calling test goes on.
void expect_optimistic(const std::optional<TimeEntry>& e, Instant now, bool working_time) {
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->id.is_nil());
  EXPECT_EQ(e->kind.is_working_time(), working_time);
  EXPECT_EQ(e->source, kq_core::entry::EntrySource::Timer);
  EXPECT_EQ(e->start, now);
  EXPECT_FALSE(e->end.has_value());
  EXPECT_TRUE(e->note.empty());
  EXPECT_FALSE(e->invoiced);
  EXPECT_EQ(e->meta.updated_at, now);
  EXPECT_TRUE(e->meta.device.is_nil());
  EXPECT_FALSE(e->meta.deleted_at.has_value());
  EXPECT_TRUE(e->meta.dirty);
}

// Each case names one rule. The instants are offsets from serverTime because a stopped entry adds
// just the whole minutes after it: 90 seconds add 1 minute, 150 add 2.
TEST(ApplyToggle, FollowsTheTimerRules) {
  const StateView full = testing::state("state_full.json");
  const struct Case {
    const char* name;
    // Changes the copy of the fixture that is handed to apply_toggle; expect has to repeat the
    // same change.
    std::function<void(StateView&)> prepare;
    Toggle toggle;
    Instant now;
    // Applied to the unchanged input, gives the expected result (optimistic entries aside).
    std::function<void(StateView&, Instant)> expect;
  } cases[] = {
      {"start with auto-stop stops the others and keeps the running working time",
       [](StateView&) {}, Toggle::StartTicket{kIssue}, plus(kServer, 90),
       [](StateView& s, Instant now) {
         // The merge request runs since 09:40, before serverTime, so the 90 seconds after
         // serverTime count and give 1 minute. It goes to the ticket's day, the ticket's total and
         // the day's total over the tickets alike.
         s.tracked[kMergeAt].running.reset();
         s.tracked[kMergeAt].today_minutes += Minutes{1};
         s.tracked[kMergeAt].total_minutes += Minutes{1};
         s.today_task_minutes += Minutes{1};
         // The working time is already running, so it keeps its entry, and the ticket's new entry
         // is the one thing added.
         s.tracked[kIssueAt].running = started_task(s.tracked[kIssueAt].tracked.ticket, now);
       }},
      {"start without auto-stop leaves the others running",
       [](StateView& s) { s.preferences.auto_stop_others = false; }, Toggle::StartTicket{kIssue},
       plus(kServer, 90),
       [](StateView& s, Instant now) {
         // Repeats the prepared preference, since expected starts from the unprepared fixture. No
         // minutes move, because the merge request is not stopped.
         s.preferences.auto_stop_others = false;
         s.tracked[kIssueAt].running = started_task(s.tracked[kIssueAt].tracked.ticket, now);
       }},
      {"start of a running ticket changes nothing, not even the stopped working time",
       [](StateView& s) { s.running_working_time.reset(); }, Toggle::StartTicket{kMerge},
       plus(kServer, 90), [](StateView& s, Instant) { s.running_working_time.reset(); }},
      {"keys match byte for byte", [](StateView&) {},
       Toggle::StartTicket{
           TicketKey{"GITLAB|https://gitlab.example.com|platform/billing|issue|1423"}},
       plus(kServer, 90), [](StateView&, Instant) {}},
      {"stop of an unknown key changes nothing", [](StateView&) {},
       Toggle::StopTicket{TicketKey{"nope"}}, plus(kServer, 90), [](StateView&, Instant) {}},
      {"stop adds the whole minutes since serverTime", [](StateView&) {},
       Toggle::StopTicket{kMerge}, plus(kServer, 90),
       [](StateView& s, Instant) {
         // Stopping one ticket leaves the working time running, so its fields stay out of the
         // expected changes.
         s.tracked[kMergeAt].running.reset();
         s.tracked[kMergeAt].today_minutes += Minutes{1};
         s.tracked[kMergeAt].total_minutes += Minutes{1};
         s.today_task_minutes += Minutes{1};
       }},
      {"stop after 59 seconds removes the entry and adds nothing", [](StateView&) {},
       Toggle::StopTicket{kMerge}, plus(kServer, 59),
       [](StateView& s, Instant) { s.tracked[kMergeAt].running.reset(); }},
      {"an entry started after serverTime counts from its own start",
       [](StateView& s) { s.tracked[kMergeAt].running->start = plus(kServer, 30); },
       Toggle::StopTicket{kMerge}, plus(kServer, 180),
       [](StateView& s, Instant) {
         // From its own start at 30 seconds to the stop at 180 are 150 seconds, so 2 minutes.
         // Counting from serverTime would give 3.
         s.tracked[kMergeAt].running.reset();
         s.tracked[kMergeAt].today_minutes += Minutes{2};
         s.tracked[kMergeAt].total_minutes += Minutes{2};
         s.today_task_minutes += Minutes{2};
       }},
      {"stop of an ended entry changes nothing",
       [](StateView& s) { s.tracked[kMergeAt].running->end = kServer; }, Toggle::StopTicket{kMerge},
       plus(kServer, 600),
       [](StateView& s, Instant) { s.tracked[kMergeAt].running->end = kServer; }},
      {"stopping the working time adds seconds and minutes and stops the tickets",
       [](StateView&) {}, Toggle::StopWorkingTime{}, plus(kServer, 90),
       [](StateView& s, Instant) {
         // The seconds total takes the full 90 seconds while the minute totals take 1 minute, so
         // the two may differ by part of a minute.
         s.running_working_time.reset();
         s.working_time_today_minutes += Minutes{1};
         s.working_time_week_minutes += Minutes{1};
         *s.working_time_today_seconds += Seconds{90};
         // With stopTasksWithWorkingTime on, the running ticket is stopped at the same instant and
         // credited as if it had been stopped by itself.
         s.tracked[kMergeAt].running.reset();
         s.tracked[kMergeAt].today_minutes += Minutes{1};
         s.tracked[kMergeAt].total_minutes += Minutes{1};
         s.today_task_minutes += Minutes{1};
       }},
      {"without stopTasksWithWorkingTime the tickets keep running",
       [](StateView& s) { s.preferences.stop_tasks_with_working_time = false; },
       Toggle::StopWorkingTime{}, plus(kServer, 150),
       [](StateView& s, Instant) {
         // The prepared preference again, then 150 seconds: 2 whole minutes for day and week, 150
         // for the seconds. The merge request's entry and totals are left as they were.
         s.preferences.stop_tasks_with_working_time = false;
         s.running_working_time.reset();
         s.working_time_today_minutes += Minutes{2};
         s.working_time_week_minutes += Minutes{2};
         *s.working_time_today_seconds += Seconds{150};
       }},
      {"tickets stop with a working time that was not running",
       [](StateView& s) {
         // Both are cleared so that the case also covers a state without a seconds total; it must
         // stay empty and not turn into zero.
         s.running_working_time.reset();
         s.working_time_today_seconds.reset();
       },
       Toggle::StopWorkingTime{}, plus(kServer, 90),
       [](StateView& s, Instant) {
         // Nothing ran, so the working time totals gain nothing, yet the ticket is still stopped
         // and gets its minute.
         s.running_working_time.reset();
         s.working_time_today_seconds.reset();
         s.tracked[kMergeAt].running.reset();
         s.tracked[kMergeAt].today_minutes += Minutes{1};
         s.tracked[kMergeAt].total_minutes += Minutes{1};
         s.today_task_minutes += Minutes{1};
       }},
      {"starting a running working time changes nothing", [](StateView&) {},
       Toggle::StartWorkingTime{}, plus(kServer, 90), [](StateView&, Instant) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateView input = full;
    c.prepare(input);
    // Kept to show that apply_toggle leaves its argument as it was.
    const StateView before = input;
    // Starts from the plain fixture and not from input, so a case that forgets to repeat its
    // preparation in expect fails.
    StateView expected = full;
    c.expect(expected, c.now);
    const StateView result = apply_toggle(input, c.toggle, c.now);
    EXPECT_EQ(input, before);
    EXPECT_EQ(result, expected);
  }
}

// Covers the start with no working time running: both entries must carry the same instant, or the
// ticket would have time outside the working time.
TEST(ApplyToggle, StartingATicketStartsTheWorkingTimeAtTheSameInstant) {
  StateView input = testing::state("state_full.json");
  input.running_working_time->end = kServer;  // an ended entry is replaced
  input.preferences.auto_stop_others = false;
  const Instant now = plus(kServer, 5);
  const StateView result = apply_toggle(input, Toggle::StartTicket{kIssue}, now);
  expect_optimistic(result.running_working_time, now, true);
  expect_optimistic(result.tracked[kIssueAt].running, now, false);
  // The new entry must point to the ticket that was toggled, not merely be some task entry.
  EXPECT_EQ(*result.tracked[kIssueAt].running->kind.ticket(),
            input.tracked[kIssueAt].tracked.ticket);
  EXPECT_EQ(result.tracked[kOtherAt], input.tracked[kOtherAt]);

  // The minimal fixture has no running working time, so this is a plain start. The input is
  // checked again afterwards because the new entry belongs in the result alone.
  const StateView minimal = testing::state("state_minimal.json");
  const StateView started = apply_toggle(minimal, Toggle::StartWorkingTime{}, now);
  expect_optimistic(started.running_working_time, now, true);
  EXPECT_FALSE(minimal.running_working_time.has_value());
}

// Changes nested data in the result, a list and a snapshot title, then compares the input with a
// freshly read fixture. Storage shared between the two states would show up here.
TEST(ApplyToggle, ResultIsIndependentOfItsInput) {
  StateView input = testing::state("state_full.json");
  StateView result = apply_toggle(input, Toggle::StopTicket{kMerge}, plus(kServer, 90));
  result.tracked[kIssueAt].presence.clear();
  result.tracked[kIssueAt].snapshot->data.title = "changed";
  EXPECT_EQ(input, testing::state("state_full.json"));
}

TEST(Stop, EmptiesOnlyARunningSlot) {
  StateView s = testing::state("state_full.json");
  std::optional<TimeEntry> slot = s.tracked[kMergeAt].running;
  // The instant lies 10 seconds before serverTime: the time is zero and not negative, and the slot
  // is emptied all the same.
  EXPECT_EQ(stop(slot, kServer, plus(kServer, -10)), Seconds{0});  // a clock behind the service's
  EXPECT_FALSE(slot.has_value());
  // Stopping the slot that is now empty is harmless and yields zero.
  EXPECT_EQ(stop(slot, kServer, plus(kServer, 10)), Seconds{0});
  slot = s.tracked[kMergeAt].running;
  // A deleted entry does not count as running even without an end, so stop returns zero and leaves
  // it in the slot.
  slot->meta.deleted_at = kServer;
  EXPECT_EQ(stop(slot, kServer, plus(kServer, 100)), Seconds{0});
  EXPECT_TRUE(slot.has_value());
  slot->meta.deleted_at.reset();
  // The fraction is dropped: nearly 101 seconds after serverTime still count as 100. The entry's
  // earlier start at 09:40 plays no part.
  EXPECT_EQ(stop(slot, kServer, Instant::from_unix(kServer.unix_seconds() + 100, 999'999'999)),
            Seconds{100});
}

TEST(RunningTicket, FindsTheTicketByEntryId) {
  StateView s = testing::state("state_full.json");
  const EntryId merge_id = s.tracked[kMergeAt].running->id;
  EXPECT_EQ(running_ticket(s.tracked, merge_id), kMerge);
  // The lookup goes by id alone, so an ended entry is still found.
  s.tracked[kMergeAt].running->end = kServer;
  EXPECT_EQ(running_ticket(s.tracked, merge_id), kMerge);
  // The working time's entry has an id too, but it belongs to no ticket.
  EXPECT_EQ(running_ticket(s.tracked, s.running_working_time->id), std::nullopt);
  // Optimistic entries carry the nil id: never found.
  const StateView started = apply_toggle(s, Toggle::StartTicket{kIssue}, plus(kServer, 1));
  // Makes sure an entry with the nil id is really there, so the empty result below comes from the
  // id and not from a missing entry.
  ASSERT_TRUE(started.tracked[kIssueAt].running.has_value());
  EXPECT_EQ(running_ticket(started.tracked, EntryId{}), std::nullopt);
}

}  // namespace
}  // namespace kq_gnome_wasm::optimistic
