/*
 * Converts between instants and local civil date-times by way of a zone's UTC offset. to_local
 * adds the offset valid at the instant, to_utc subtracts the one chosen for the local time, and
 * the date, clock text and start of day are derived from these two. Results beyond the calendar
 * are clamped to its ends, whereas add_seconds returns nothing. NamedTz takes its offset from a
 * fixed value or from the C library's current TZ.
 */
#include <kq_core/env.h>
#include <kq_core/saturating.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace kq_core::env {
namespace {

CivilDateTime first_local() {
  return CivilDateTime{*CivilDate::from_ymd(CivilDate::kMinYear, 1, 1), 0, 0, 0, 0};
}

CivilDateTime last_local() {
  return CivilDateTime{*CivilDate::from_ymd(CivilDate::kMaxYear, 12, 31), 23, 59, 59, 999'999'999};
}

// Rounds down where C++ division rounds toward zero: second -1 over 86400 gives quotient 0 and
// remainder -1, so the result becomes -1, the day before the epoch, and to_local's rest stays
// non-negative at 86399.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The local seconds of a civil date-time, counted like instants (as if it were UTC).
int64_t local_seconds(const CivilDateTime& local) {
  return local.date.days() * kSecondsPerDay + local.hour * 3600 + local.minute * 60 + local.second;
}

int32_t clamp_offset(long offset) {
  return static_cast<int32_t>(std::clamp<long>(offset, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CivilDateTime& value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d.%09u", value.hour, value.minute, value.second,
                value.nanosecond);
  return out << value.date << buf;
}

CivilDateTime LocalTz::to_local(Instant instant) const {
  if (instant < kMinInstant) return first_local();
  if (instant > kMaxInstant) return last_local();
  // In range the sum cannot overflow: |seconds| < 2^39 and the offset is 32-bit.
  const int64_t local = instant.unix_seconds() + offset_at(instant);
  const int64_t days = floor_div(local, kSecondsPerDay);
  const auto date = CivilDate::from_days(days);
  // The offset can carry an instant near either limit past the calendar, and the sign of the day
  // number tells which end was crossed.
  if (!date) return days < 0 ? first_local() : last_local();
  const int64_t rest = local - days * kSecondsPerDay;
  return CivilDateTime{*date, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                       static_cast<int>(rest % 60), instant.subsec_nanos()};
}

CivilDate LocalTz::local_date(Instant instant) const {
  return to_local(instant).date;
}

std::string LocalTz::format_hm(Instant instant) const {
  const CivilDateTime local = to_local(instant);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", local.hour, local.minute);
  return std::string(buf);
}

Instant LocalTz::to_utc(const CivilDateTime& local) const {
  const Instant out = Instant::from_unix(local_seconds(local) - offset_for_local(local),
                                         static_cast<int64_t>(local.nanosecond));
  if (out < kMinInstant || out > kMaxInstant) {
    return local.date.year() < 0 ? kMinInstant : kMaxInstant;
  }
  return out;
}

Instant LocalTz::start_of_day(CivilDate date) const {
  return to_utc(CivilDateTime{date, 0, 0, 0, 0});
}

int32_t NamedTz::offset_at(Instant instant) const {
  if (kind_ == Kind::Fixed) return offset_;
  // localtime_r need not notice a changed TZ by itself (glibc's does not); tzset re-reads it
  // and returns at once when it is unchanged.
  tzset();
  const time_t t = static_cast<time_t>(instant.unix_seconds());
  struct tm parts {};
  // A null result means the time has no broken-down form; it is then treated as UTC.
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return clamp_offset(parts.tm_gmtoff);
}

int32_t NamedTz::offset_for_local(const CivilDateTime& local) const {
  if (kind_ == Kind::Fixed) return offset_;
  // Offsets a day either side of the local time, read as UTC, bracket any change near it.
  const int64_t seconds = local_seconds(local);
  const int32_t before = offset_at(Instant::from_unix(seconds - kSecondsPerDay));
  const int32_t after = offset_at(Instant::from_unix(seconds + kSecondsPerDay));
  if (before == after) return before;
  // An offset fits if the instant it yields really has that offset.
  const auto fits = [&](int32_t offset) {
    return offset_at(Instant::from_unix(seconds - offset)) == offset;
  };
  const bool before_fits = fits(before);
  const bool after_fits = fits(after);
  // Both fit when clocks go back and the local time occurs twice; the larger offset picks the
  // earlier instant. With 7200 before and 3600 after, 02:30 becomes 00:30 UTC.
  if (before_fits && after_fits) return std::max(before, after);
  if (after_fits) return after;
  // Neither fits when clocks go forward over the local time. With 3600 before and 7200 after, a
  // skipped 02:30 becomes 01:30 UTC, which reads back as 03:30.
  return before;
}

int64_t whole_seconds_between(Instant from, Instant to) {
  int64_t seconds = sat_sub(to.unix_seconds(), from.unix_seconds());
  const int64_t nanos =
      static_cast<int64_t>(to.subsec_nanos()) - static_cast<int64_t>(from.subsec_nanos());
  // Drops the partial second toward zero: from 0.9 to 2.1 the seconds differ by 2 but the nanos by
  // a negative amount, so the result is 1. A saturated difference stays as it is.
  if (seconds > 0 && nanos < 0 && seconds != kI64Max) seconds -= 1;
  if (seconds < 0 && nanos > 0 && seconds != kI64Min) seconds += 1;
  return seconds;
}

std::optional<Instant> add_seconds(Instant at, int64_t seconds) {
  int64_t sum = 0;
  if (__builtin_add_overflow(at.unix_seconds(), seconds, &sum)) return std::nullopt;
  const Instant out = Instant::from_unix(sum, at.subsec_nanos());
  if (out < kMinInstant || out > kMaxInstant) return std::nullopt;
  return out;
}

}  // namespace kq_core::env
