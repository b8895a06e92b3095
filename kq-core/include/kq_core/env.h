// Local time: the capability of a local time zone (`LocalTz`) with its two implementations, a
// fixed offset (`FixedTz`) and a zone of the time-zone database (`NamedTz`).
//
// Nothing here reads a clock. Only `NamedTz::system()` reads process state: the C library's
// idea of the local zone, which follows `TZ` in every form (a zone name, ":path", a POSIX rule)
// and /etc/localtime when `TZ` is unset. The panel works with one `FixedTz` per computation, so
// a zone change in the middle of a computation cannot split it.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/instant.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kq_core::env {

// The instants whose UTC calendar day lies in CivilDate's range.
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr Instant kMinInstant = Instant::from_unix(-377'705'116'800);  // -9999-01-01
inline constexpr Instant kMaxInstant =
    Instant::from_unix(253'402'300'799, 999'999'999);  // 9999-12-31T23:59:59.999999999Z

// A civil date and a clock time without a zone. Hours 0-23, minutes 0-59, seconds 0-59,
// nanoseconds 0-999'999'999.
struct CivilDateTime {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanosecond = 0;

  friend constexpr auto operator<=>(const CivilDateTime&, const CivilDateTime&) = default;
};
std::ostream& operator<<(std::ostream& out, const CivilDateTime& value);

// A local time zone. Implementations supply the two offsets (seconds east of UTC); everything
// else is derived from them here, once for every zone.
class LocalTz {
 public:
  virtual ~LocalTz() = default;

  virtual int32_t offset_at(Instant instant) const = 0;
  virtual int32_t offset_for_local(const CivilDateTime& local) const = 0;

  // The local civil date-time of an instant, to the nanosecond. Outside CivilDate's range the
  // first or last representable date-time.
  CivilDateTime to_local(Instant instant) const;
  CivilDate local_date(Instant instant) const;
  // "%H:%M" of the local time: "07:05".
  std::string format_hm(Instant instant) const;
  // `to_utc` of the date at 00:00.
  Instant start_of_day(CivilDate date) const;
  // The local date-time less its offset. A result outside [kMinInstant, kMaxInstant] becomes
  // kMinInstant when the civil year is negative and kMaxInstant otherwise.
  Instant to_utc(const CivilDateTime& local) const;

 protected:
  LocalTz() = default;
  LocalTz(const LocalTz&) = default;
  LocalTz& operator=(const LocalTz&) = default;
};

// One fixed offset at every instant.
class FixedTz final : public LocalTz {
 public:
  constexpr explicit FixedTz(int32_t offset_seconds = 0) : offset_(offset_seconds) {}
  FixedTz(const FixedTz&) = default;
  FixedTz& operator=(const FixedTz&) = default;

  int32_t offset_at(Instant) const override { return offset_; }
  int32_t offset_for_local(const CivilDateTime&) const override { return offset_; }
  constexpr int32_t offset() const { return offset_; }

  friend constexpr bool operator==(const FixedTz& a, const FixedTz& b) {
    return a.offset_ == b.offset_;
  }

 private:
  int32_t offset_;
};

// A zone of the time-zone database: UTC, a fixed offset, or the process's local zone.
//
// The local zone is read through glibc (`tzset` + `localtime_r`, `tm_gmtoff`) on every call, so
// it follows changes of `TZ` made before the call. glibc guards its zone data with a lock, but
// `setenv`/`putenv` of `TZ` while another thread reads it is a data race: change `TZ` only while
// no other thread uses a `NamedTz::system()` (in practice: at start-up, or in single-threaded
// tests). An unknown zone name reads as UTC; an instant the C library cannot convert has offset 0.
class NamedTz final : public LocalTz {
 public:
  static NamedTz utc() { return NamedTz(Kind::Fixed, 0); }
  static NamedTz fixed(int32_t offset_seconds) { return NamedTz(Kind::Fixed, offset_seconds); }
  static NamedTz system() { return NamedTz(Kind::System, 0); }

  NamedTz(const NamedTz&) = default;
  NamedTz& operator=(const NamedTz&) = default;

  int32_t offset_at(Instant instant) const override;
  // A local time that occurs twice takes the earlier instant (the larger offset); one that a
  // change skips takes the offset in effect before the change, so it lands after the gap.
  int32_t offset_for_local(const CivilDateTime& local) const override;

  friend bool operator==(const NamedTz& a, const NamedTz& b) {
    return a.kind_ == b.kind_ && a.offset_ == b.offset_;
  }

 private:
  enum class Kind { Fixed, System };
  NamedTz(Kind kind, int32_t offset) : kind_(kind), offset_(offset) {}

  Kind kind_;
  int32_t offset_;
};

// Instant arithmetic shared by the time computations.
//
// The whole seconds from `from` to `to` (negative when `to` is earlier), truncated toward zero;
// saturates at the 64-bit limits.
int64_t whole_seconds_between(Instant from, Instant to);
// `at` moved by `seconds`, when the result lies in [kMinInstant, kMaxInstant].
std::optional<Instant> add_seconds(Instant at, int64_t seconds);

}  // namespace kq_core::env
