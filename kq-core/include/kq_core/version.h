// The three-part version that the update check compares: "1.2.3", optionally with one leading
// lower-case "v".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kq_core::version {

// Ordered by major, then minor, then patch, each numerically.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;

  // Trims Unicode white space, drops one leading "v", then needs exactly three unsigned decimals
  // separated by "."; anything else (a pre-release suffix, "V1.2.3", "vv1.2.3") is no version.
  static std::optional<Version> parse(std::string_view text);

  friend auto operator<=>(const Version&, const Version&) = default;
};

}  // namespace kq_core::version
