/*
 * Works out how the displayed state looks right after a timer toggle, on a copy that is changed in
 * place and returned. Starting fills a slot with a placeholder entry; stopping empties the slot
 * and adds the time the service has not yet counted to the copy's totals. Ticket pointers reach
 * into the copy's own list, so that list must not be resized while one is in use.
 */
#include <kq_core/env.h>
#include <kq_gnome_wasm/optimistic.h>

#include <algorithm>

namespace kq_gnome_wasm::optimistic {
namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::entry::EntryKind;
using kq_core::entry::TimeEntry;
using kq_core::proto::StateView;
using kq_core::ticket::TrackedView;

bool runs(const std::optional<TimeEntry>& slot) {
  return slot && slot->is_running();
}

TimeEntry optimistic_entry(EntryKind kind, Instant now) {
  return TimeEntry{
      .id = {},
      .kind = std::move(kind),
      .source = kq_core::entry::EntrySource::Timer,
      .start = now,
      .end = std::nullopt,
      .note = {},
      .invoiced = false,
      .meta = {.updated_at = now, .device = {}, .deleted_at = std::nullopt, .dirty = true}};
}

TrackedView* find(StateView& state, const kq_core::ids::TicketKey& key) {
  const auto it = std::find_if(state.tracked.begin(), state.tracked.end(),
                               [&](const TrackedView& t) { return t.key.str() == key.str(); });
  return it == state.tracked.end() ? nullptr : &*it;
}

// Needs no check by the caller: a ticket that is not running yields 0 seconds, which leaves all
// three totals as they were.
void stop_ticket(StateView& state, TrackedView& ticket, Instant now) {
  const Minutes m = Minutes::from_seconds(stop(ticket.running, state.server_time, now));
  ticket.today_minutes += m;
  ticket.total_minutes += m;
  state.today_task_minutes += m;
}

void start_working_time(StateView& state, Instant now) {
  // A running entry stays, so its start and elapsed time survive; an ended one is replaced.
  if (!runs(state.running_working_time)) {
    state.running_working_time = optimistic_entry(EntryKind::WorkingTime{}, now);
  }
}

}  // namespace

Seconds stop(std::optional<TimeEntry>& slot, Instant server_time, Instant now) {
  if (!runs(slot)) return Seconds{0};
  // The totals already run up to `server_time`, so counting from an earlier start would add time
  // twice. With start 10:00:00, server time 10:05:00 and now 10:07:30, the result is 150 seconds.
  // Read before the reset, which destroys the entry.
  const Instant from = std::max(slot->start, server_time);
  slot.reset();
  return Seconds{now > from ? kq_core::env::whole_seconds_between(from, now) : 0};
}

StateView apply_toggle(const StateView& state, const Toggle& toggle, Instant now) {
  StateView c = state;
  if (const auto* start = std::get_if<Toggle::StartTicket>(&toggle)) {
    TrackedView* t = find(c, start->key);
    // Leaves before any other ticket is stopped, so repeating a start changes nothing.
    if (t == nullptr || runs(t->running)) return c;
    if (c.preferences.auto_stop_others) {
      for (TrackedView& other : c.tracked) {
        if (&other != t) stop_ticket(c, other, now);
      }
    }
    start_working_time(c, now);
    t->running = optimistic_entry(EntryKind::Task{t->tracked.ticket}, now);
  } else if (const auto* stop_toggle = std::get_if<Toggle::StopTicket>(&toggle)) {
    if (TrackedView* t = find(c, stop_toggle->key)) stop_ticket(c, *t, now);
  } else if (std::holds_alternative<Toggle::StartWorkingTime>(toggle)) {
    start_working_time(c, now);
  } else {
    const Seconds s = stop(c.running_working_time, c.server_time, now);
    const Minutes m = Minutes::from_seconds(s);
    c.working_time_today_minutes += m;
    c.working_time_week_minutes += m;
    // Takes the full seconds where the minute totals take whole minutes: 150 seconds add 150 here
    // but 2 there.
    if (c.working_time_today_seconds) *c.working_time_today_seconds += s;
    if (c.preferences.stop_tasks_with_working_time) {
      for (TrackedView& t : c.tracked) stop_ticket(c, t, now);
    }
  }
  return c;
}

std::optional<kq_core::ids::TicketKey> running_ticket(std::span<const TrackedView> tracked,
                                                      const kq_core::entry::EntryId& id) {
  // Optimistic entries share the nil id, so a search would return whichever comes first.
  if (id.is_nil()) return std::nullopt;
  for (const TrackedView& t : tracked) {
    if (t.running && t.running->id == id) return t.key;
  }
  return std::nullopt;
}

}  // namespace kq_gnome_wasm::optimistic
