#include <kq_core/format.h>

#include <cstdint>

namespace kq_core::format {
namespace {

// |value| without overflow: the smallest value's magnitude fits in 64 unsigned bits.
uint64_t magnitude(int64_t value) {
  return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

// The texts are built by hand: the panel formats a few dozen of them every second, and the
// result then fits the small-string buffer without a formatting pass.
class Builder {
 public:
  void sign(char c) { buf_[len_++] = c; }
  void number(uint64_t value) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) buf_[len_++] = digits[--n];
  }
  void two_digits(uint64_t value) {
    buf_[len_++] = ':';
    buf_[len_++] = static_cast<char>('0' + value / 10);
    buf_[len_++] = static_cast<char>('0' + value % 10);
  }
  std::string str() const { return std::string(buf_, len_); }

 private:
  char buf_[32];
  size_t len_ = 0;
};

std::string hhmm(Minutes minutes, bool plus) {
  const uint64_t m = magnitude(minutes.count);
  Builder b;
  if (minutes.count < 0) b.sign('-');
  if (plus) b.sign('+');
  b.number(m / 60);
  b.two_digits(m % 60);
  return b.str();
}

}  // namespace

std::string format_hhmm(Minutes minutes) {
  return hhmm(minutes, false);
}

std::string format_signed_hhmm(Minutes minutes) {
  if (minutes.count == 0) return "\u00b10:00";
  return hhmm(minutes, minutes.count > 0);
}

std::string format_hhmmss(Seconds seconds) {
  const uint64_t s = magnitude(seconds.count);
  Builder b;
  if (seconds.count < 0) b.sign('-');
  b.number(s / 3600);
  b.two_digits(s / 60 % 60);
  b.two_digits(s % 60);
  return b.str();
}

}  // namespace kq_core::format
