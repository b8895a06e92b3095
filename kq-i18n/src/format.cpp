/*
 * Formats a date for display: German gets zero-padded day.month.year, so 2026-03-05 becomes
 * 05.03.2026, while the other case uses the date's own to_string.
 */
#include <kq_i18n/lang.h>

namespace kq_i18n::lang {

namespace {

std::string padded(int value, size_t width) {
  std::string digits = std::to_string(value < 0 ? -static_cast<long>(value) : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  // The sign goes on after padding and does not count towards the width: -5 at width 2 gives -05.
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

std::string Lang::date(const kq_core::CivilDate& date) const {
  if (value_ == De) {
    return padded(date.day(), 2) + "." + padded(date.month(), 2) + "." + padded(date.year(), 4);
  }
  return date.to_string();
}

}  // namespace kq_i18n::lang
