// Duration texts: hours and minutes ("1:30", "+1:30", "±0:00") and hours, minutes and seconds
// ("1:02:03"). Hours are unpadded and unbounded; every 64-bit value prints, the smallest included.
#pragma once

#include <kq_core/units.h>

#include <string>

namespace kq_core::format {

// "-" for a negative count, then hours, ":" and two-digit minutes: -75 gives "-1:15".
std::string format_hhmm(Minutes minutes);
// "+1:30" above zero, "±0:00" at zero, "-0:45" below.
std::string format_signed_hhmm(Minutes minutes);
// "-" for a negative count, then hours, ":", two-digit minutes, ":", two-digit seconds.
std::string format_hhmmss(Seconds seconds);

}  // namespace kq_core::format
