/*
 * Computes the working time figures and the weekly time account for one instant. Working time is
 * the service's totals plus the running entry's time since serverTime. For the account, the same
 * totals are turned back into a short list of made-up entries through block, so that kq_core's
 * range sum can count them by local day together with the running entry. The remaining time, the
 * balance and the finishing time then follow from that sum, each step using the one before it.
 */
#include <kq_core/env.h>
#include <kq_core/format.h>
#include <kq_core/saturating.h>
#include <kq_core/timer_math.h>
#include <kq_gnome_wasm/summary/parts.h>

#include <algorithm>
#include <array>

namespace kq_gnome_wasm::summary::parts {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::entry::TimeEntry;
using kq_core::format::format_hhmm;
using kq_core::format::format_hhmmss;
using kq_core::format::format_signed_hhmm;

// The length is always positive and the sign moves into the source: -90 minutes become a 90-minute
// Correction. Saturating steps keep extreme counts from overflowing, and where the end can't be
// represented it is set to the largest instant, yet never before the start.
TimeEntry block(Instant start, Minutes count, kq_core::entry::SyncMeta meta) {
  const int64_t seconds = kq_core::sat_mul(kq_core::sat_abs(count.count), 60);
  const Instant end = kq_core::env::add_seconds(start, seconds)
                          .value_or(std::max(start, kq_core::env::kMaxInstant));
  return TimeEntry{.id = {},
                   .kind = kq_core::entry::EntryKind::WorkingTime{},
                   .source = count.count < 0 ? kq_core::entry::EntrySource::Correction
                                             : kq_core::entry::EntrySource::Manual,
                   .start = start,
                   .end = end,
                   .note = {},
                   .invoiced = false,
                   .meta = meta};
}

namespace detail {

types::WorkingTimeSummary working_time(const live::Live& live) {
  const kq_core::proto::StateView& state = live.state;
  const TimeEntry* rwt = live::running(state.running_working_time);
  types::WorkingTimeSummary out;
  out.running = rwt != nullptr;
  if (live.local_today == state.today) {
    // The seconds are preferred because they are finer; without them the minutes are converted.
    // With 11610 stored seconds and 150 since serverTime the result is 11760, or 3:16:00.
    out.today_seconds =
        state.working_time_today_seconds.value_or(state.working_time_today_minutes.to_seconds());
    if (rwt)
      out.today_seconds += live::seconds_since(std::max(rwt->start, state.server_time), live.now);
  } else if (rwt) {
    // On another local day the stored seconds no longer apply, so the count starts at local
    // midnight unless the entry began later.
    out.today_seconds = live::seconds_since(
        std::max(rwt->start, live.zone.start_of_day(live.local_today)), live.now);
  }
  out.today_minutes = Minutes::from_seconds(out.today_seconds);
  out.week_minutes = state.working_time_week_minutes;
  // The week is not tied to the local date, so its total grows from serverTime even after
  // midnight: 1153 minutes at 10:15:30 become 2007 at 00:30 UTC.
  if (rwt)
    out.week_minutes += live::minutes_since(std::max(rwt->start, state.server_time), live.now);
  if (rwt) {
    out.elapsed_seconds = live::seconds_since(rwt->start, live.now);
    out.elapsed_minutes = Minutes::from_seconds(*out.elapsed_seconds);
    out.elapsed_text = format_hhmmss(*out.elapsed_seconds);
    out.running_entry = rwt->id;
  }
  out.today_text = format_hhmm(out.today_minutes);
  out.today_seconds_text = format_hhmmss(out.today_seconds);
  out.week_text = format_hhmm(out.week_minutes);
  return out;
}

types::TimeAccountSummary time_account(
    const live::Live& live, const kq_core::proto::time_account::TimeAccountDto& account) {
  const kq_core::proto::StateView& state = live.state;
  const kq_core::entry::SyncMeta meta{.updated_at = state.server_time,
                                      .device = state.user.device_id,
                                      .deleted_at = std::nullopt,
                                      .dirty = true};
  // The week before today on the week's first day, today on today, and the running working time
  // from serverTime on (what came before is in the service's totals). Only the fields the sum
  // reads are carried over from the running entry, so building the list allocates nothing.
  std::array<TimeEntry, 3> entries{
      block(live.zone.start_of_day(account.week_start),
            state.working_time_week_minutes - state.working_time_today_minutes, meta),
      block(live.zone.start_of_day(state.today), state.working_time_today_minutes, meta),
      block(live.now, Minutes{0}, meta)};  // replaced below when the working time runs
  // The pointers refer to the local array above, so the list must not outlive this function. The
  // empty third slot stays outside the span while count is 2.
  std::array<const TimeEntry*, 3> refs{&entries[0], &entries[1], nullptr};
  size_t count = 2;
  if (const TimeEntry* rwt = live::running(state.running_working_time);
      rwt != nullptr && rwt->kind.is_working_time()) {
    // The start is moved up to serverTime, since the blocks already hold what came before and
    // would otherwise be counted twice. With no end, the entry is measured up to live.now.
    entries[2] = TimeEntry{.id = rwt->id,
                           .kind = kq_core::entry::EntryKind::WorkingTime{},
                           .source = rwt->source,
                           .start = std::max(rwt->start, state.server_time),
                           .end = std::nullopt,
                           .note = {},
                           .invoiced = rwt->invoiced,
                           .meta = rwt->meta};
    refs[count++] = &entries[2];
  }
  const std::span<const TimeEntry* const> list(refs.data(), count);

  types::TimeAccountSummary out;
  // Time after the account's last day is not counted into its week. If today lies before
  // week_start, the range is empty and the sum is zero.
  const kq_core::CivilDate last_day = std::min(live.local_today, account.until);
  // Despite its name, the result of minutes_in_range is taken as seconds here and converted to
  // minutes.
  out.week_worked = Minutes::from_seconds(Seconds{kq_core::timer_math::minutes_in_range(
      list, account.week_start, last_day, live.now, live.zone)});
  out.target_until_today = account.target_minutes_until_today;
  out.week_delta = out.week_worked - out.target_until_today;
  out.balance_minutes = account.balance_minutes;
  // A sent balance is carried forward by this week's difference: 1155 worked against 1350 gives
  // -195, and with -95 sent the balance is -290. Without one the difference stands alone.
  out.balance =
      account.balance_minutes ? *account.balance_minutes + out.week_delta : out.week_delta;
  out.target_rest_of_week = account.target_minutes_rest_of_week;
  // A negative balance adds to what is left: 900 minutes of target and a balance of -290 leave
  // 1190. A surplus lowers it, down to zero.
  out.remaining_week = std::max(Minutes{0}, out.target_rest_of_week - out.balance);

  const auto day = std::find_if(account.days.begin(), account.days.end(),
                                [&](const auto& d) { return d.date == live.local_today; });
  if (day != account.days.end()) {
    const Minutes worked_today =
        Minutes::from_seconds(Seconds{kq_core::timer_math::minutes_in_range(
            list, live.local_today, live.local_today, live.now, live.zone)});
    // The range is today alone, regardless of the account's last day. An expected 450 minutes with
    // 195 worked leave 255, and overtime gives zero.
    out.remaining_today = std::max(Minutes{0}, day->expected_workminutes - worked_today);
  } else {
    // Without an entry for today the goal is to even out the balance: -290 leaves 290 minutes, a
    // positive one leaves none.
    out.remaining_today = std::max(Minutes{0}, -out.balance);
  }

  if (out.remaining_today.count >= 1) {
    const auto done = kq_core::env::add_seconds(live.now, out.remaining_today.to_seconds().count);
    // A finishing time is given just when it falls on the same local day: 12:18 plus 4:15 gives
    // 16:33, but 23:00 plus 4:17 would land on the next day and leaves done_at empty.
    if (done && live.zone.local_date(*done) == live.zone.local_date(live.now)) {
      out.done_at = live.zone.format_hm(*done);
    }
  }

  out.target_until_today_text = format_hhmm(out.target_until_today);
  out.week_worked_text = format_hhmm(out.week_worked);
  out.target_rest_of_week_text = format_hhmm(out.target_rest_of_week);
  out.remaining_today_text = format_hhmm(out.remaining_today);
  out.remaining_week_text = format_hhmm(out.remaining_week);
  out.week_delta_text = format_signed_hhmm(out.week_delta);
  out.balance_text = format_signed_hhmm(out.balance);
  if (out.balance_minutes) out.balance_minutes_text = format_signed_hhmm(*out.balance_minutes);
  return out;
}

}  // namespace detail
}  // namespace kq_gnome_wasm::summary::parts
