#include <kq_core/saturating.h>
#include <kq_core/timer_math.h>

#include <algorithm>

namespace kq_core::timer_math {

// The per-day table is summed as it is filled: only days of the range count, and a clipped span
// adds at most a day's seconds per day and entry, so no partial sum comes anywhere near the
// 64-bit limits and the order of the additions cannot change the result.
int64_t minutes_in_range(std::span<const entry::TimeEntry* const> entries, CivilDate first,
                         CivilDate last, Instant now, const env::LocalTz& zone) {
  if (first > last) return 0;
  // Time before the range's first local midnight belongs to earlier days, time from the midnight
  // after its last day to later ones: clip every span to the range before cutting it.
  const Instant range_start = zone.start_of_day(first);
  // After the last representable day nothing is clipped.
  const auto after_last = last.plus_days(1);
  const Instant range_end =
      after_last ? zone.start_of_day(*after_last) : Instant::from_unix(kI64Max, 999'999'999);

  int64_t total = 0;
  for (const entry::TimeEntry* entry : entries) {
    if (entry == nullptr || entry->is_deleted()) continue;
    Instant start = entry->start;
    Instant end = entry->end.value_or(now);
    if (!(end > start)) continue;
    start = std::max(start, range_start);
    end = std::min(end, range_end);
    const bool negate = entry->source == entry::EntrySource::Correction;
    Instant s = start;
    while (s < end) {
      const CivilDate day = zone.local_date(s);
      const auto next_day = day.plus_days(1);
      Instant e = end;
      if (next_day) {
        const Instant midnight = zone.start_of_day(*next_day);
        if (midnight > s && midnight <= end) e = midnight;
      }
      if (day >= first && day <= last) {
        const int64_t piece = sat_sub(e.unix_seconds(), s.unix_seconds());
        total = negate ? sat_sub(total, piece) : sat_add(total, piece);
      }
      s = e;
    }
  }
  return total;
}

}  // namespace kq_core::timer_math
