// The live-time context of one summary: the service counts its totals up to `serverTime`; the
// panel keeps counting from there with the running entries and the current instant.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/entry.h>
#include <kq_core/env.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/units.h>

namespace kq_gnome_wasm::summary::live {

using kq_core::Minutes;
using kq_core::Seconds;

// Built once per summary; borrows the state document and the zone, so it lives no longer than
// the call that built it.
struct Live {
  const kq_core::proto::StateView& state;
  const kq_core::env::LocalTz& zone;
  kq_core::Instant now;
  kq_core::CivilDate local_today;  // the local date of `now`

  // The live value of a day total that the service counted up to `serverTime`. On the service's
  // day: `minutes` plus the running entry's whole minutes since the later of its start and
  // `serverTime`. On a later local day the service's figure belongs to another day: only the
  // running entry's minutes since local midnight count.
  Minutes today(Minutes minutes, const kq_core::entry::TimeEntry* running) const;
};

// Whole seconds from `from` to `now` when that is positive, else 0.
Seconds seconds_since(kq_core::Instant from, kq_core::Instant now);
// Whole minutes of `seconds_since`.
Minutes minutes_since(kq_core::Instant from, kq_core::Instant now);
// Present, without end and not deleted.
inline const kq_core::entry::TimeEntry* running(
    const std::optional<kq_core::entry::TimeEntry>& slot) {
  return slot && slot->is_running() ? &*slot : nullptr;
}

}  // namespace kq_gnome_wasm::summary::live
