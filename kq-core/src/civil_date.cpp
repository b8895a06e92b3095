#include <kq_core/civil_date.h>

#include <cstdio>

namespace kq_core {

namespace {

// Days from 1970-01-01 to the given day; valid for any year in range (H. Hinnant's algorithm,
// eras of 400 years so that the division never meets a negative remainder).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Bounds of the representable days, so that from_days never computes far outside the range.
const int64_t kMinDays = days_from_civil(CivilDate::kMinYear, 1, 1);
const int64_t kMaxDays = days_from_civil(CivilDate::kMaxYear, 12, 31);

}  // namespace

bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int64_t year, int64_t month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kLengths[month - 1];
}

std::optional<CivilDate> CivilDate::from_ymd(int64_t year, int64_t month, int64_t day) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return CivilDate(static_cast<int16_t>(year), static_cast<int8_t>(month),
                   static_cast<int8_t>(day));
}

std::optional<CivilDate> CivilDate::from_days(int64_t days) {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return from_ymd(y, m, d);
}

int64_t CivilDate::days() const {
  return days_from_civil(year_, month_, day_);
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
