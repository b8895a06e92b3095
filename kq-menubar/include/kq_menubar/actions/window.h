// Where the window goes when the status item is clicked: pure arithmetic over the click point,
// the scale factor and the monitors, with no window system involved.
//
// The status item reports its clicks in physical pixels, y downward, in the space of all
// monitors together; the window port takes its top-left corner in logical points, y upward, with
// the main display's height as the flip constant (kq_platform/window.h). The window's centre goes
// under the click and its top edge at the click's height, kept inside the monitor that holds the
// click, so that it never lands off screen, however odd the numbers the window system reports.
#pragma once

#include <kq_platform/window.h>

#include <optional>
#include <span>

namespace kq_menubar::actions::window {

using kq_platform::window::MonitorArea;
using kq_platform::window::Point;

// The window's size in logical points, as it is created.
inline constexpr double kWindowWidth = 380;
inline constexpr double kWindowHeight = 560;

// What placement needs to know of the window system.
struct Screen {
  // Physical pixels per logical point; zero, negative or not finite counts as 1.
  double scale = 1;
  // The main display's height in logical points.
  double main_height = 0;
  // Every monitor, the main display first; rectangles of no usable size are skipped.
  std::span<const MonitorArea> monitors;
};

// The window's top-left corner, in the window port's coordinates, for a click at `click`
// (physical pixels): centred under the click, top edge at the click, then moved into the monitor
// that holds the click (the nearest one when no monitor holds it). None when the click point is
// not finite: the window then stays where it is.
std::optional<Point> place_under(Point click, const Screen& screen);

// The top-left corner that centres the window on the main display.
Point centred(const Screen& screen);

}  // namespace kq_menubar::actions::window
