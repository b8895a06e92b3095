#include <kq_core/format.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace kq_core::format {
namespace {

// |value| without overflow: the smallest value's magnitude fits in 64 unsigned bits.
uint64_t magnitude(int64_t value) {
  return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

}  // namespace

std::string format_hhmm(Minutes minutes) {
  const uint64_t m = magnitude(minutes.count);
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%s%" PRIu64 ":%02u", minutes.count < 0 ? "-" : "",
                              m / 60, static_cast<unsigned>(m % 60));
  return std::string(buf, static_cast<size_t>(n));
}

std::string format_signed_hhmm(Minutes minutes) {
  if (minutes.count > 0) return "+" + format_hhmm(minutes);
  if (minutes.count == 0) return "\u00b10:00";
  return format_hhmm(minutes);
}

std::string format_hhmmss(Seconds seconds) {
  const uint64_t s = magnitude(seconds.count);
  char buf[40];
  const int n =
      std::snprintf(buf, sizeof buf, "%s%" PRIu64 ":%02u:%02u", seconds.count < 0 ? "-" : "",
                    s / 3600, static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace kq_core::format
