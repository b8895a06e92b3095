/*
 * Gives the duration of whichever case the kind currently holds, or nullopt when that case has no
 * member named duration.
 */
#include <kq_core/activity.h>

namespace kq_core::activity {

std::optional<Seconds> ActivityKind::duration() const {
  return std::visit(
      [](const auto& c) -> std::optional<Seconds> {
        if constexpr (requires { c.duration; }) {
          return c.duration;
        } else {
          return std::nullopt;
        }
      },
      static_cast<const variant&>(*this));
}

}  // namespace kq_core::activity
