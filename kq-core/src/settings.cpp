/*
 * Turns a Theme into a fixed name for printing; a value outside the three cases reads as "Auto".
 */
#include <kq_core/settings.h>

namespace kq_core::settings {

std::string_view debug_name(Theme theme) {
  switch (theme) {
    case Theme::Auto:
      return "Auto";
    case Theme::Light:
      return "Light";
    case Theme::Dark:
      return "Dark";
  }
  return "Auto";
}

std::ostream& operator<<(std::ostream& out, Theme theme) {
  return out << debug_name(theme);
}

}  // namespace kq_core::settings
