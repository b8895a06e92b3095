/*
 * Measures running time in whole seconds and minutes, with a start ahead of the clock giving zero,
 * and adds it to a day's stored minutes.
 */
#include <kq_gnome_wasm/summary/live.h>

#include <algorithm>

namespace kq_gnome_wasm::summary::live {

Seconds seconds_since(kq_core::Instant from, kq_core::Instant now) {
  return Seconds{now > from ? kq_core::env::whole_seconds_between(from, now) : 0};
}

Minutes minutes_since(kq_core::Instant from, kq_core::Instant now) {
  return Minutes::from_seconds(seconds_since(from, now));
}

Minutes Live::today(Minutes minutes, const kq_core::entry::TimeEntry* entry) const {
  const bool runs = entry != nullptr && entry->is_running();
  if (local_today == state.today) {
    if (!runs) return minutes;
    return minutes + minutes_since(std::max(entry->start, state.server_time), now);
  }
  // The stored minutes belong to another day, so they are dropped and counting starts at local
  // midnight or a later start.
  if (!runs) return Minutes{0};
  return minutes_since(std::max(entry->start, zone.start_of_day(local_today)), now);
}

}  // namespace kq_gnome_wasm::summary::live
