// Sums of time entries per local calendar day.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/entry.h>
#include <kq_core/env.h>
#include <kq_core/instant.h>

#include <cstdint>
#include <span>

namespace kq_core::timer_math {

// The seconds that `entries` spent on the local days `first` to `last` (both included). A running
// entry ends at `now`; deleted entries and empty spans add nothing; correction entries subtract.
// Each span is cut at the zone's local midnights and a piece counts for the local day it starts
// in, as the difference of the whole-second counts of its ends. Nothing is counted when `first`
// lies after `last`. Sums saturate at the 64-bit limits.
//
// Runs once a second on the UI thread: the work grows with the entries and the days of the range,
// never with the length of a span (a span of centuries costs what the range costs), and nothing
// is allocated.
int64_t minutes_in_range(std::span<const entry::TimeEntry* const> entries, CivilDate first,
                         CivilDate last, Instant now, const env::LocalTz& zone);

}  // namespace kq_core::timer_math
