// One message of the window's message bar: at most one is shown; a new one replaces it.
#pragma once

#include <string>

namespace kq_desktop_client::notice {

struct Notice {
  std::string text;       // already localised
  bool is_error = false;  // a failure rather than a confirmation
  friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace kq_desktop_client::notice
