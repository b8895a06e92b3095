// Saturating signed 64-bit arithmetic: durations sum and subtract without ever overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace kq_core {

inline constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Overflow needs operands of one sign, so b alone picks the limit: kI64Max + 1 stays kI64Max.
constexpr int64_t sat_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kI64Max : kI64Min;
  return out;
}

// Subtracting a negative b can only overflow upwards: 0 - kI64Min gives kI64Max.
constexpr int64_t sat_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kI64Max : kI64Min;
  return out;
}

constexpr int64_t sat_mul(int64_t a, int64_t b) {
  int64_t out = 0;
  // An overflowing product has no zero factor, so unequal signs mean a negative result.
  if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? kI64Min : kI64Max;
  return out;
}

constexpr int64_t sat_neg(int64_t a) {
  // The positive counterpart of kI64Min does not fit in 64 bits.
  return a == kI64Min ? kI64Max : -a;
}

constexpr int64_t sat_abs(int64_t a) {
  return a < 0 ? sat_neg(a) : a;
}

}  // namespace kq_core
