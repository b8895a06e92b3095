// Minutes and Seconds: signed 64-bit counts of whole minutes and seconds. Sums and differences
// saturate at the 64-bit limits, so no duration arithmetic can overflow.
#pragma once

#include <kq_core/saturating.h>

#include <compare>
#include <cstdint>
#include <ostream>

namespace kq_core {

struct Seconds {
  int64_t count = 0;

  friend constexpr auto operator<=>(const Seconds&, const Seconds&) = default;
  friend constexpr Seconds operator+(Seconds a, Seconds b) { return {sat_add(a.count, b.count)}; }
  friend constexpr Seconds operator-(Seconds a, Seconds b) { return {sat_sub(a.count, b.count)}; }
  friend constexpr Seconds operator-(Seconds a) { return {sat_neg(a.count)}; }
  Seconds& operator+=(Seconds b) { return *this = *this + b; }
  Seconds& operator-=(Seconds b) { return *this = *this - b; }
};

struct Minutes {
  int64_t count = 0;

  // Whole minutes of a second count, truncated toward zero.
  static constexpr Minutes from_seconds(Seconds s) { return {s.count / 60}; }
  constexpr Seconds to_seconds() const { return {sat_mul(count, 60)}; }

  friend constexpr auto operator<=>(const Minutes&, const Minutes&) = default;
  friend constexpr Minutes operator+(Minutes a, Minutes b) { return {sat_add(a.count, b.count)}; }
  friend constexpr Minutes operator-(Minutes a, Minutes b) { return {sat_sub(a.count, b.count)}; }
  friend constexpr Minutes operator-(Minutes a) { return {sat_neg(a.count)}; }
  Minutes& operator+=(Minutes b) { return *this = *this + b; }
  Minutes& operator-=(Minutes b) { return *this = *this - b; }
};

inline std::ostream& operator<<(std::ostream& out, Seconds s) {
  return out << s.count << "s";
}
inline std::ostream& operator<<(std::ostream& out, Minutes m) {
  return out << m.count << "min";
}

}  // namespace kq_core
