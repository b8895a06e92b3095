#include <kq_core/text.h>
#include <kq_core/version.h>

#include <array>

namespace kq_core::version {

std::optional<Version> Version::parse(std::string_view input) {
  std::string_view rest = text::trim(input);
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::array<uint64_t, 3> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    const size_t dot = rest.find('.');
    const bool last = i + 1 == numbers.size();
    // The last part must run to the end; the others must end at a dot.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number = text::parse_u64(rest.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return Version{numbers[0], numbers[1], numbers[2]};
}

}  // namespace kq_core::version
