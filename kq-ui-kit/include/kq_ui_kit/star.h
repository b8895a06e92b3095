// The star button that tracks or untracks a ticket: a round icon button with a star outline,
// filled while the ticket is tracked. Hook classes "{hook}-star" and "{hook}-track" or
// "{hook}-untrack" (what a click does); "aria-pressed" tells whether it is tracked.
#pragma once

#include <kq_web/component.h>
#include <kq_web/html.h>

#include <string>
#include <tuple>

namespace kq_ui_kit::star {

struct StarButtonProps {
  std::string hook;
  bool tracked = false;
  // A disabled star takes no clicks.
  bool disabled = false;
  kq_web::component::Callback<> onclick;

  bool operator==(const StarButtonProps&) const = default;
  auto callbacks() const { return std::tie(onclick); }
};

kq_web::html::NodePtr StarButton(const StarButtonProps& props);

}  // namespace kq_ui_kit::star
