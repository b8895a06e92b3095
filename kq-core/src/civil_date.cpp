#include <kq_core/civil_date.h>

#include <cstdio>

namespace kq_core {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// The Gregorian calendar repeats every 400 years, so any year maps onto one in std::chrono's range
// with the same leap days.
std::chrono::year year_like(int64_t year) {
  return std::chrono::year{static_cast<int>(year % 400)};
}

int64_t days_since_epoch(year_month_day ymd) {
  return sys_days{ymd}.time_since_epoch().count();
}

// Bounds of the representable days, so that from_days never computes far outside the range.
constexpr year_month_day kFirst{std::chrono::year{CivilDate::kMinYear}, std::chrono::January,
                                std::chrono::day{1}};
constexpr year_month_day kLast{std::chrono::year{CivilDate::kMaxYear}, std::chrono::December,
                               std::chrono::day{31}};

}  // namespace

bool is_leap_year(int64_t year) {
  return year_like(year).is_leap();
}

int days_in_month(int64_t year, int64_t month) {
  if (month < 1 || month > 12) return 0;
  const std::chrono::year_month_day_last last{
      year_like(year),
      std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::optional<CivilDate> CivilDate::from_ymd(int64_t year, int64_t month, int64_t day) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return CivilDate(static_cast<int16_t>(year), static_cast<int8_t>(month),
                   static_cast<int8_t>(day));
}

std::optional<CivilDate> CivilDate::from_days(int64_t days) {
  if (days < days_since_epoch(kFirst) || days > days_since_epoch(kLast)) return std::nullopt;
  return from_chrono(year_month_day{sys_days{std::chrono::days{days}}});
}

int64_t CivilDate::days() const {
  return days_since_epoch(to_chrono());
}

std::optional<CivilDate> CivilDate::plus_days(int64_t count) const {
  // Anything beyond the span of the whole range is out of range; the bound keeps the sum exact.
  constexpr int64_t kSpan = 7'304'850;  // more than the days from -9999-01-01 to 9999-12-31
  if (count > kSpan || count < -kSpan) return std::nullopt;
  return from_days(days() + count);
}

std::chrono::year_month_day CivilDate::to_chrono() const {
  return std::chrono::year_month_day{std::chrono::year{year_},
                                     std::chrono::month{static_cast<unsigned>(month_)},
                                     std::chrono::day{static_cast<unsigned>(day_)}};
}

std::optional<CivilDate> CivilDate::from_chrono(std::chrono::year_month_day ymd) {
  if (!ymd.ok()) return std::nullopt;
  return from_ymd(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
}

std::string CivilDate::to_string() const {
  char buffer[32];
  const int year = year_ < 0 ? -year_ : year_;
  std::snprintf(buffer, sizeof buffer, "%s%04d-%02d-%02d", year_ < 0 ? "-" : "", year, month_,
                day_);
  return buffer;
}

std::ostream& operator<<(std::ostream& out, const CivilDate& date) {
  return out << date.to_string();
}

}  // namespace kq_core
