/*
 * Checks the summary against figures worked out by hand from two fixtures, at instants around the
 * full fixture's serverTime. The first test compares nearly the whole result once; the later ones
 * change single fields of the state and look at what depends on them: the day change, several
 * running tickets, missing data, the time account and extreme values. The last two test
 * Live::today and parts::block directly, on which the summary's figures rest. Expected values are
 * often written as sums, with the service's total first and the live share after it.
 */
#include <gtest/gtest.h>
#include <kq_core/saturating.h>
#include <kq_gnome_wasm/summary.h>

#include "fixture.h"

namespace kq_gnome_wasm::summary {
namespace {

using kq_core::Instant;
using kq_core::kI64Max;
using kq_core::kI64Min;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::env::FixedTz;
using kq_core::proto::StateView;
using testing::at;
using testing::plus;

// The full fixture: serverTime 2024-06-19T10:15:30Z, today 2024-06-19; the working time runs
// since 07:02Z; of the tickets (issue #1423, merge request !587, GitHub issue #88) only !587 runs,
// since 09:40Z. Local time here is UTC+2.
const FixedTz kBerlinSummer(7200);
// The half minute matters: 150 seconds later it is exactly 10:18:00, so elapsed times come out
// even while the time since serverTime still has to be rounded down.
const Instant kServer = at("2024-06-19T10:15:30Z");
// Positions in state.tracked, and so in Summary::tickets too, because the rows keep the order of
// the state.
constexpr size_t kIssueAt = 0, kMergeAt = 1, kGithubAt = 2;

const char* const kStopwatch = "\u23f1";

TEST(Summarize, ShowsTheFullStateTwoAndAHalfMinutesAfterServerTime) {
  const StateView state = testing::state("state_full.json");
  const Summary s = summarize(state, plus(kServer, 150), kBerlinSummer);

  WorkingTimeSummary working;
  working.running = true;
  working.elapsed_seconds = Seconds{11760};  // 07:02 to 10:18
  working.elapsed_minutes = Minutes{196};
  working.elapsed_text = "3:16:00";
  // 11610 seconds are 07:02:00 to 10:15:30, the service's share. The sum equals the elapsed time
  // because the fixture's day holds nothing beyond the running entry.
  working.today_seconds = Seconds{11610 + 150};
  working.today_seconds_text = "3:16:00";
  working.today_minutes = Minutes{196};
  working.today_text = "3:16";
  // The 150 seconds since serverTime count as 2 whole minutes: 1155 minutes are 19:15.
  working.week_minutes = Minutes{1153 + 2};
  working.week_text = "19:15";
  working.running_entry = state.running_working_time->id;
  EXPECT_EQ(s.working, working);

  ASSERT_EQ(s.tickets.size(), 3u);
  const TicketSummary& merge = s.tickets[kMergeAt];
  EXPECT_EQ(merge.key, state.tracked[kMergeAt].key.str());
  EXPECT_EQ(merge.label, "!587");
  EXPECT_EQ(merge.short_ref, "platform/billing!587");
  EXPECT_EQ(merge.project, "platform/billing");
  EXPECT_EQ(merge.title, state.tracked[kMergeAt].snapshot->data.title);
  EXPECT_TRUE(merge.running);
  EXPECT_EQ(merge.running_entry, state.tracked[kMergeAt].running->id);
  // Runs from the entry's start at 09:40 to 10:18, unlike the totals below, which gain just the
  // time since serverTime.
  EXPECT_EQ(merge.elapsed_seconds, Seconds{38 * 60});
  EXPECT_EQ(merge.elapsed_minutes, Minutes{38});
  EXPECT_EQ(merge.elapsed_text, "0:38:00");
  // The service sent 20 minutes for today and 110 in total; each gains 2.
  EXPECT_EQ(merge.today_minutes, Minutes{22});
  EXPECT_EQ(merge.total_minutes, Minutes{112});
  EXPECT_EQ(merge.total_text, "1:52");
  EXPECT_EQ(merge.estimate_minutes, std::nullopt);
  // Taken from the snapshot as it is; live time is not added to it.
  EXPECT_EQ(merge.spent_minutes, Minutes{90});
  EXPECT_EQ(merge.presence, std::vector<std::string>{"Max M\u00fcller"});

  const TicketSummary& issue = s.tickets[kIssueAt];
  EXPECT_EQ(issue.label, "#1423");
  EXPECT_FALSE(issue.running);
  EXPECT_EQ(issue.elapsed_text, std::nullopt);
  EXPECT_EQ(issue.today_minutes, Minutes{45});
  // 330 minutes, below the estimate of 480, so the ticket is not over it.
  EXPECT_EQ(issue.total_text, "5:30");
  EXPECT_EQ(issue.estimate_text, "8:00");
  EXPECT_FALSE(issue.over_estimate);
  EXPECT_FALSE(issue.closed);

  const TicketSummary& github = s.tickets[kGithubAt];
  EXPECT_EQ(github.label, "#88");
  EXPECT_TRUE(github.closed);  // closed upstream
  EXPECT_EQ(github.estimate_minutes, Minutes{60});
  EXPECT_TRUE(github.over_estimate);  // 2:00 against 1:00

  // The service's 65 minutes over the tickets plus the 2 of the one running ticket.
  EXPECT_EQ(s.today_minutes, Minutes{65 + 2});
  EXPECT_EQ(s.today_text, "1:07");
  EXPECT_EQ(s.yesterday_text, "6:52");
  EXPECT_EQ(s.running_count, 1u);
  // The fields are the working time piece, the ticket piece and idle, in that order.
  EXPECT_EQ(s.panel, (PanelParts{"3:16:00", "!587 0:38:00", false}));
  EXPECT_EQ(s.title, std::string(kStopwatch) + " 3:16:00 \u00b7 !587 0:38:00");

  ASSERT_EQ(s.pages.size(), 1u);  // the tracked page is left out
  EXPECT_EQ(s.pages[0],
            (OpenPageSummary{state.open_pages[1].key, "#77", "platform/ledger#77",
                             "Ledger export times out for large months",
                             state.open_pages[1].web_url, "Chrome on jane-desktop", false, true}));

  ASSERT_TRUE(s.time_account.has_value());
  TimeAccountSummary account;
  // The figures build on each other: 1155 worked minus a target of 1350 is -195; added to the sent
  // balance of -95 that makes -290; and the 900 minutes of target still to come plus those 290
  // give 1190 for the rest of the week.
  account.target_until_today = Minutes{1350};
  account.target_until_today_text = "22:30";
  account.week_worked = Minutes{960 + 193 + 2};  // earlier days, today, running since serverTime
  account.week_worked_text = "19:15";
  account.week_delta = Minutes{-195};
  account.week_delta_text = "-3:15";
  account.target_rest_of_week = Minutes{900};
  account.target_rest_of_week_text = "15:00";
  // The day's expected 450 minutes minus the 193 of the service and 2 live ones, so 255 or 4:15.
  account.remaining_today = Minutes{450 - 195};
  account.remaining_today_text = "4:15";
  account.balance_minutes = Minutes{-95};
  account.balance_minutes_text = "-1:35";
  account.balance = Minutes{-290};
  account.balance_text = "-4:50";
  account.remaining_week = Minutes{1190};
  account.remaining_week_text = "19:50";
  account.done_at = "16:33";  // 12:18 local and 4:15
  EXPECT_EQ(*s.time_account, account);
  EXPECT_TRUE(s.loaded);
  EXPECT_FALSE(s.stale);
}

TEST(Summarize, CountsLiveTimeOnlyFromServerTimeAndLocalMidnight) {
  const StateView state = testing::state("state_full.json");
  const struct {
    const char* name;
    Instant now;
    // The times for today_seconds and merge_elapsed are in seconds, the others in minutes.
    int64_t today_seconds, week, merge_today, merge_total, merge_elapsed, today, yesterday,
        week_worked, remaining_today;
    std::optional<std::string> done_at;
    bool stale;
  } cases[] = {
      // A clock a minute behind serverTime: the totals stay the service's.
      {"before serverTime", plus(kServer, -60), 11610, 1153, 20, 110, 34 * 60 + 30, 65, 412, 1153,
       450 - 193, "16:31", false},
      {"at serverTime", kServer, 11610, 1153, 20, 110, 35 * 60 + 30, 65, 412, 1153, 450 - 193,
       "16:32", false},
      // 02:30 local on the next day: only the time since local midnight counts as today, the
      // service's today becomes yesterday, the week keeps all time since serverTime, and the
      // account stops at its `until` (the 19th) while today's remaining time uses today's entry.
      {"after local midnight", at("2024-06-20T00:30:00Z"), 150 * 60, 1153 + 854, 150, 110 + 854,
       (14 * 60 + 50) * 60, 150, 65 + 854, 1153 + 704, 450 - 150, "07:30", true},
  };
  // The finishing times show that seconds are cut off: 12:14:30 plus 4:17 is 16:31:30 and reads
  // 16:31. After midnight, the 854 minutes are 10:15:30 to 00:30:00 UTC, and the 704 stop at 22:00
  // UTC, which is local midnight.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Summary s = summarize(state, c.now, kBerlinSummer);
    EXPECT_EQ(s.working.today_seconds, Seconds{c.today_seconds});
    EXPECT_EQ(s.working.week_minutes, Minutes{c.week});
    EXPECT_EQ(s.tickets[kMergeAt].today_minutes, Minutes{c.merge_today});
    EXPECT_EQ(s.tickets[kMergeAt].total_minutes, Minutes{c.merge_total});
    EXPECT_EQ(s.tickets[kMergeAt].elapsed_seconds, Seconds{c.merge_elapsed});
    // The issue is not running, so on the next local day none of its 45 minutes count as today.
    EXPECT_EQ(s.tickets[kIssueAt].today_minutes, Minutes{c.stale ? 0 : 45});
    EXPECT_EQ(s.today_minutes, Minutes{c.today});
    EXPECT_EQ(s.yesterday_minutes, Minutes{c.yesterday});
    EXPECT_EQ(s.time_account->week_worked, Minutes{c.week_worked});
    EXPECT_EQ(s.time_account->remaining_today, Minutes{c.remaining_today});
    EXPECT_EQ(s.time_account->done_at, c.done_at);
    EXPECT_EQ(s.stale, c.stale);
  }
}

TEST(Summarize, TitleNamesTheFirstRunningTicketAndCountsTheOthers) {
  StateView state = testing::state("state_full.json");
  // The entries are copies that share one id; here just their starts and their places in the list
  // matter.
  state.tracked[kIssueAt].running = state.tracked[kMergeAt].running;
  state.tracked[kIssueAt].running->start = at("2024-06-19T10:00:00Z");
  state.tracked[kGithubAt].running = state.tracked[kMergeAt].running;
  state.tracked[kGithubAt].running->start = plus(kServer, 600);  // ahead of the clock
  const Summary s = summarize(state, plus(kServer, 150), kBerlinSummer);
  EXPECT_EQ(s.running_count, 3u);
  // The issue comes first in the list, so it is named although the merge request has run longer.
  // 10:00 to 10:18 gives 0:18:00, and the ticket with a start in the future counts among the other
  // two.
  EXPECT_EQ(s.panel.ticket, "#1423 0:18:00 +2");
  EXPECT_EQ(s.title, std::string(kStopwatch) + " 3:16:00 \u00b7 #1423 0:18:00 +2");
  EXPECT_EQ(s.tickets[kGithubAt].elapsed_text, "0:00:00");
  // The start lies after now, so the elapsed time is zero and the stored total stays.
  EXPECT_EQ(s.tickets[kGithubAt].total_minutes, Minutes{120});
  // The issue and the merge request add 2 minutes each, the third ticket nothing.
  EXPECT_EQ(s.today_minutes, Minutes{65 + 2 + 2});

  // Working time stopped and none today: the ticket piece alone.
  state.running_working_time.reset();
  state.working_time_today_minutes = Minutes{0};
  // Has to go as well, because the seconds take precedence over the minutes and would still show
  // the day's working time.
  state.working_time_today_seconds.reset();
  const Summary alone = summarize(state, plus(kServer, 150), kBerlinSummer);
  EXPECT_EQ(alone.panel.working, std::nullopt);
  EXPECT_EQ(alone.title, std::string(kStopwatch) + " #1423 0:18:00 +2");
  // Idle needs both to be stopped; a running ticket is enough to clear it.
  EXPECT_FALSE(alone.panel.idle);
}

TEST(Summarize, EmptyStateIsIdle) {
  StateView state = testing::state("state_minimal.json");
  const Summary s = summarize(state, at("2024-06-19T12:00:00Z"), kBerlinSummer);
  EXPECT_TRUE(s.tickets.empty());
  EXPECT_TRUE(s.pages.empty());
  EXPECT_EQ(s.time_account, std::nullopt);
  EXPECT_EQ(s.running_count, 0u);
  EXPECT_EQ(s.panel, (PanelParts{std::nullopt, std::nullopt, true}));
  EXPECT_EQ(s.title, kStopwatch);
  EXPECT_EQ(s.working.today_seconds_text, "0:00:00");

  // With no seconds in the state, the minutes feed the title; a stopped working time shows without
  // seconds.
  state.working_time_today_minutes = Minutes{5};
  const Summary worked = summarize(state, at("2024-06-19T12:00:00Z"), kBerlinSummer);
  EXPECT_EQ(worked.title, std::string(kStopwatch) + " 0:05");
  // Idle says that nothing is running, not that nothing was worked.
  EXPECT_TRUE(worked.panel.idle);
}

TEST(Summarize, TicketsWithoutSnapshotOrWithTinyEstimates) {
  StateView state = testing::state("state_full.json");
  // Without a snapshot the title and address come from the ticket reference, and the time spent
  // stays empty.
  state.tracked[kIssueAt].snapshot.reset();
  // Positive but under a minute: the estimate exists as 0:00, and the ticket's 120 minutes exceed
  // it.
  state.tracked[kGithubAt].snapshot->data.time_estimate = Seconds{59};
  state.tracked[kGithubAt].tracked.closed_upstream = false;
  state.tracked[kGithubAt].snapshot->data.state = kq_core::ticket::TicketState::Open;
  // Zero, in contrast, means no estimate at all.
  state.tracked[kMergeAt].snapshot->data.time_estimate = Seconds{0};
  // A merged state closes the ticket without the flag closed_upstream.
  state.tracked[kMergeAt].snapshot->data.state = kq_core::ticket::TicketState::Merged;
  // Makes parsing fail, so the page's label falls back to its short reference; the missing title
  // does the same.
  state.open_pages[1].key = "not a key";
  state.open_pages[1].title.reset();
  state.open_pages[1].state = kq_core::ticket::TicketState::Merged;
  const Summary s = summarize(state, kServer, kBerlinSummer);
  EXPECT_EQ(s.tickets[kIssueAt].title, "platform/billing#1423");
  EXPECT_EQ(s.tickets[kIssueAt].web_url, state.tracked[kIssueAt].tracked.ticket.web_url());
  EXPECT_EQ(s.tickets[kIssueAt].spent_minutes, std::nullopt);
  EXPECT_EQ(s.tickets[kGithubAt].estimate_minutes, Minutes{0});
  EXPECT_EQ(s.tickets[kGithubAt].estimate_text, "0:00");
  EXPECT_TRUE(s.tickets[kGithubAt].over_estimate);
  EXPECT_FALSE(s.tickets[kGithubAt].closed);
  EXPECT_EQ(s.tickets[kMergeAt].estimate_minutes, std::nullopt);
  EXPECT_TRUE(s.tickets[kMergeAt].closed);
  EXPECT_EQ(s.pages[0].label, "platform/ledger#77");
  EXPECT_EQ(s.pages[0].title, "platform/ledger#77");
  EXPECT_TRUE(s.pages[0].closed);
}

TEST(TimeAccount, RemainingTimeAndDoneAt) {
  const struct {
    const char* name;
    std::function<void(StateView&)> prepare;
    Instant now;
    // Both in minutes. The balance is the final one, with this week's difference included.
    int64_t remaining_today, balance;
    std::optional<std::string> done_at;
  } cases[] = {
      {"no day for today: what the balance lacks",
       [](StateView& s) { s.time_account->days.clear(); }, plus(kServer, 150), 290, -290, "17:08"},
      {"no day for today and a positive balance",
       [](StateView& s) {
         s.time_account->days.clear();
         s.time_account->balance_minutes = Minutes{500};
       },
       plus(kServer, 150), 0, 305, std::nullopt},
      {"without a sent balance the week alone",
       [](StateView& s) { s.time_account->balance_minutes.reset(); }, plus(kServer, 150), 255, -195,
       "16:33"},
      {"done only after local midnight", [](StateView& s) { s.running_working_time.reset(); },
       at("2024-06-19T21:00:00Z"), 450 - 193, -95 - 197, std::nullopt},
      {"a correction earlier in the week lowers the week",
       [](StateView& s) { s.working_time_week_minutes = Minutes{100}; }, plus(kServer, 150),
       450 - 195, -95 + (100 - 193) + 193 + 2 - 1350, "16:33"},
  };
  // Each case reads its own state, so one preparation can't leak into the next. In the first, 290
  // minutes after 12:18 give 17:08; in the late one, 257 minutes after 23:00 pass midnight, so no
  // time is given; and in the last, a week of 100 minutes against 193 today puts a correction of
  // 93 before today.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateView state = testing::state("state_full.json");
    c.prepare(state);
    const Summary s = summarize(state, c.now, kBerlinSummer);
    ASSERT_TRUE(s.time_account.has_value());
    EXPECT_EQ(s.time_account->remaining_today, Minutes{c.remaining_today});
    EXPECT_EQ(s.time_account->balance, Minutes{c.balance});
    EXPECT_EQ(s.time_account->done_at, c.done_at);
  }
}

TEST(TimeAccount, ZeroDeltaAndEmptyWeek) {
  StateView state = testing::state("state_full.json");
  state.running_working_time.reset();
  // Set to the 960 plus 193 minutes worked, so the difference is exactly zero and its text gets
  // the plus-minus sign.
  state.time_account->target_minutes_until_today = Minutes{1153};
  const Summary s = summarize(state, kServer, kBerlinSummer);
  EXPECT_EQ(s.time_account->week_delta_text, "\u00b10:00");
  // A local date before the account's week: an empty range counts nothing.
  const Summary early = summarize(state, at("2024-06-10T10:00:00Z"), kBerlinSummer);
  EXPECT_EQ(early.time_account->week_worked, Minutes{0});
  // A local date before the state's today makes the summary stale just as a later one does.
  EXPECT_TRUE(early.stale);
}

// Puts the largest and smallest counts into the state; results must stop at the limits instead of
// wrapping round to the other sign.
TEST(Summarize, SaturatesAtTheExtremes) {
  StateView state = testing::state("state_full.json");
  state.tracked[kMergeAt].total_minutes = Minutes{kI64Max};
  state.tracked[kMergeAt].today_minutes = Minutes{kI64Max};
  state.today_task_minutes = Minutes{kI64Max};
  state.working_time_week_minutes = Minutes{kI64Min};
  state.working_time_today_minutes = Minutes{kI64Max};
  state.working_time_today_seconds = Seconds{kI64Max};
  state.time_account->balance_minutes = Minutes{kI64Min};
  state.time_account->target_minutes_until_today = Minutes{kI64Max};
  state.time_account->days.clear();
  // The distance to now exceeds the largest count, so the elapsed time stops there.
  state.tracked[kMergeAt].running->start = Instant::from_unix(kI64Min);
  const Summary s = summarize(state, plus(kServer, 150), kBerlinSummer);
  EXPECT_EQ(s.tickets[kMergeAt].total_minutes, Minutes{kI64Max});
  EXPECT_EQ(s.tickets[kMergeAt].today_minutes, Minutes{kI64Max});
  EXPECT_EQ(s.tickets[kMergeAt].elapsed_seconds, Seconds{kI64Max});
  EXPECT_EQ(s.today_minutes, Minutes{kI64Max});
  EXPECT_EQ(s.working.today_seconds, Seconds{kI64Max});
  // Not at a limit: the 2 live minutes are still added to the smallest value.
  EXPECT_EQ(s.working.week_minutes, Minutes{kI64Min + 2});
  EXPECT_EQ(s.time_account->balance, Minutes{kI64Min});
  // The smallest value's magnitude is one above the largest count, so simply negating it would
  // overflow; the last digits must be 08, not 07.
  EXPECT_EQ(s.time_account->balance_text, "-153722867280912930:08");
  // With no days, the remaining time is the negated balance, which is held at the largest count.
  // No finishing time can be formed from it, so done_at stays empty.
  EXPECT_EQ(s.time_account->remaining_today, Minutes{kI64Max});
  EXPECT_EQ(s.time_account->done_at, std::nullopt);
}

TEST(Live, TodayCountsFromTheLaterOfStartAndServerTimeOrMidnight) {
  StateView state = testing::state("state_full.json");
  const kq_core::entry::TimeEntry& entry = *state.tracked[kMergeAt].running;
  kq_core::entry::TimeEntry deleted = entry;
  deleted.meta.deleted_at = kServer;
  // Derives the local date from the instant, as summarize does; the two must agree, since the date
  // decides which day's rule applies.
  const auto live_at = [&](Instant now) {
    return live::Live{state, kBerlinSummer, now, kBerlinSummer.local_date(now)};
  };
  // 119 seconds hold just one whole minute, added to the 10 passed in.
  EXPECT_EQ(live_at(plus(kServer, 119)).today(Minutes{10}, &entry), Minutes{11});
  EXPECT_EQ(live_at(plus(kServer, 119)).today(Minutes{10}, &deleted), Minutes{10});
  EXPECT_EQ(live_at(plus(kServer, 119)).today(Minutes{10}, nullptr), Minutes{10});
  // It is 00:01:59 local on the next day: the 10 minutes are dropped and 119 seconds since
  // midnight give 1.
  EXPECT_EQ(live_at(at("2024-06-19T22:01:59Z")).today(Minutes{10}, &entry), Minutes{1});
  EXPECT_EQ(live_at(at("2024-06-19T22:01:59Z")).today(Minutes{10}, nullptr), Minutes{0});
}

TEST(Block, PlacesMinutesAsAFinishedEntry) {
  const kq_core::entry::SyncMeta meta{
      .updated_at = kServer, .device = {}, .deleted_at = {}, .dirty = true};
  const auto up = parts::block(kServer, Minutes{90}, meta);
  EXPECT_EQ(up.source, kq_core::entry::EntrySource::Manual);
  EXPECT_EQ(up.end, plus(kServer, 5400));
  EXPECT_TRUE(up.kind.is_working_time());
  EXPECT_TRUE(up.id.is_nil());
  // The end lies after the start for negative minutes too; just the source tells that they are to
  // be subtracted.
  const auto down = parts::block(kServer, Minutes{-90}, meta);
  EXPECT_EQ(down.source, kq_core::entry::EntrySource::Correction);
  EXPECT_EQ(down.end, plus(kServer, 5400));
  // The length stops at the largest count and the end at the latest instant, so the entry stays
  // valid in order.
  EXPECT_EQ(parts::block(kServer, Minutes{kI64Min}, meta).end, kq_core::env::kMaxInstant);
}

}  // namespace
}  // namespace kq_gnome_wasm::summary
