// CivilDate: a calendar day of the proleptic Gregorian calendar, without a time zone.
//
// Years run from -9999 to 9999, the range the service's date-time library accepts; a value is
// always a day that exists. Days count from 1970-01-01 for arithmetic and for conversion to the
// C++ calendar types.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kq_core {

class CivilDate {
 public:
  static constexpr int64_t kMinYear = -9999;
  static constexpr int64_t kMaxYear = 9999;

  // The day, when year, month (1-12) and day (1 to the month's length) name one in range.
  static std::optional<CivilDate> from_ymd(int64_t year, int64_t month, int64_t day);
  // The day `days` after 1970-01-01 (negative: before), when it lies in range.
  static std::optional<CivilDate> from_days(int64_t days);

  // 1970-01-01: the default so that the type can sit in records that are filled in later.
  constexpr CivilDate() = default;

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }

  // Days since 1970-01-01 (negative before it).
  int64_t days() const;
  // The day `count` days later (earlier when negative), when it lies in range.
  std::optional<CivilDate> plus_days(int64_t count) const;

  std::chrono::year_month_day to_chrono() const;
  static std::optional<CivilDate> from_chrono(std::chrono::year_month_day ymd);

  // "YYYY-MM-DD"; years before 0 carry a minus sign ("-0044-03-15").
  std::string to_string() const;

  friend constexpr auto operator<=>(const CivilDate&, const CivilDate&) = default;

 private:
  constexpr CivilDate(int16_t year, int8_t month, int8_t day)
      : year_(year), month_(month), day_(day) {}

  int16_t year_ = 1970;
  int8_t month_ = 1;
  int8_t day_ = 1;
};

bool is_leap_year(int64_t year);
// 28 to 31; 0 for a month outside 1-12.
int days_in_month(int64_t year, int64_t month);

std::ostream& operator<<(std::ostream& out, const CivilDate& date);

}  // namespace kq_core
