// Uuid: 16 bytes, read from the four text forms peers send and written hyphenated in lower case.
#pragma once

#include <kq_core/result.h>

#include <array>
#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core {

class Uuid {
 public:
  using Bytes = std::array<uint8_t, 16>;

  constexpr Uuid() = default;  // the nil UUID
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces, or after
  // "urn:uuid:"; digits of either case. The error text begins "UUID parsing failed: ".
  static Result<Uuid, std::string> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  bool is_nil() const { return *this == Uuid(); }
  // Lower-case hyphenated form, 36 characters.
  std::string to_string() const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

std::ostream& operator<<(std::ostream& out, const Uuid& uuid);

}  // namespace kq_core
