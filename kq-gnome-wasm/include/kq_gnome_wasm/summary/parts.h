// The working-time and time-account parts of the panel summary, and `block`, which places a
// minute total on the time line as a finished entry so the per-day sum can count it.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/instant.h>
#include <kq_core/proto/time_account.h>
#include <kq_core/units.h>
#include <kq_gnome_wasm/summary/live.h>
#include <kq_gnome_wasm/summary/types.h>

namespace kq_gnome_wasm::summary::parts {

// A finished working-time entry with the nil id from `start`, |count| minutes long; a negative
// count makes it a correction, which the per-day sum subtracts. An end beyond the last
// representable instant is bounded there.
kq_core::entry::TimeEntry block(kq_core::Instant start, kq_core::Minutes count,
                                kq_core::entry::SyncMeta meta);

// Used by `summarize` only.
namespace detail {
types::WorkingTimeSummary working_time(const live::Live& live);
types::TimeAccountSummary time_account(const live::Live& live,
                                       const kq_core::proto::time_account::TimeAccountDto& account);
}  // namespace detail

}  // namespace kq_gnome_wasm::summary::parts
