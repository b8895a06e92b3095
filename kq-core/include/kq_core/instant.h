// Instant: a point on the UTC time line with nanosecond precision, and its RFC 3339 text form.
//
// Seconds count from 1970-01-01T00:00:00Z; the nanoseconds (0 to 999'999'999) always move the
// point forward, also before 1970. Parsing covers the years -9999 to 9999, the range of
// CivilDate; the offset a text was written with is applied and not kept.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/result.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core {

class Instant {
 public:
  static constexpr int64_t kNanosPerSecond = 1'000'000'000;

  constexpr Instant() = default;
  // `nanos` is folded into the seconds when it lies outside 0..999'999'999.
  static constexpr Instant from_unix(int64_t seconds, int64_t nanos = 0) {
    int64_t carry = nanos / kNanosPerSecond;
    int64_t rest = nanos % kNanosPerSecond;
    if (rest < 0) {
      rest += kNanosPerSecond;
      carry -= 1;
    }
    Instant out;
    out.seconds_ = seconds + carry;
    out.nanos_ = static_cast<uint32_t>(rest);
    return out;
  }

  constexpr int64_t unix_seconds() const { return seconds_; }
  constexpr uint32_t subsec_nanos() const { return nanos_; }

  // RFC 3339 with the relaxed forms the service's peers use: "T", "t" or a blank between date
  // and time, "Z", "z" or ±HH:MM as offset, an optional fraction of 1 to 9 digits, and bracketed
  // annotations after the offset (read and ignored). The offset is required. A year may also be
  // written with a sign and six digits. The error text names the component that failed.
  static Result<Instant, std::string> parse(std::string_view text);

  // "YYYY-MM-DDTHH:MM:SS[.fraction]Z" in UTC; the fraction without trailing zeros, absent when
  // zero. Years outside 0..9999 take a sign and six digits.
  std::string to_rfc3339() const;

  // The UTC calendar day of the instant.
  CivilDate utc_date() const;

  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

 private:
  int64_t seconds_ = 0;
  uint32_t nanos_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Instant& instant);

// "YYYY-MM-DD" (a four-digit year, no sign) with a day that exists; nothing before or after it.
Result<CivilDate, std::string> parse_civil_date(std::string_view text);

}  // namespace kq_core
