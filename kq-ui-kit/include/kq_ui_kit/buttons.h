// Round 32 x 32 icon buttons of a row: start/stop and "book time". Each renders one button and
// calls its `onclick` (no argument) when clicked; the tooltip is both "title" and "aria-label".
#pragma once

#include <kq_web/component.h>
#include <kq_web/html.h>

#include <string>
#include <tuple>

namespace kq_ui_kit::buttons {

struct PlayStopProps {
  // The stop look (red, "■") while true, the start look (blue, "▶︎") otherwise.
  bool running = false;
  std::string title;
  // Prefix of the hook classes: "{hook}-toggle" and "{hook}-start" or "{hook}-stop".
  std::string hook;
  kq_web::component::Callback<> onclick;

  bool operator==(const PlayStopProps&) const = default;
  auto callbacks() const { return std::tie(onclick); }
};

kq_web::html::NodePtr PlayStop(const PlayStopProps& props);

struct BookButtonProps {
  // The booking form is open for this row: blue tone and aria-expanded "true".
  bool open = false;
  // Prefix of the hook class "{hook}-book".
  std::string hook;
  kq_web::component::Callback<> onclick;

  bool operator==(const BookButtonProps&) const = default;
  auto callbacks() const { return std::tie(onclick); }
};

kq_web::html::NodePtr BookButton(const BookButtonProps& props);

}  // namespace kq_ui_kit::buttons
