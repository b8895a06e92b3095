// The launch of a normal start: GTK, the hidden window with its web view, the executor driven
// from the GLib main loop, the reactive runtime and the renderer, then the root component `App`
// with the launch context. Main thread; returns only when the main loop ends.
#pragma once

#include <kq_menubar/startup.h>

#include <string_view>

namespace kq_menubar::launch {

inline constexpr std::string_view kTarget = "kq_menubar::launch";

// The exit code: 0 when the main loop ended, 1 when there is no display to open the window on
// (logged as one ERROR line).
int run(Startup startup);

}  // namespace kq_menubar::launch
