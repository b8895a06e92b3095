// The launch of a normal start: GTK, the hidden window, the executor driven from the GLib main
// loop, the reactive runtime and the renderer, then the root component `App` with the launch
// context and the status item on the session bus. The web view comes last unless the window is to
// show at once: making it blocks the main thread for about a third of a second (WebKit starts its
// context and processes), so it is made once the tray icon has registered (or cannot) and the
// panel has read it, or after `kWebViewAtLatest`. Main thread; returns only when the main loop
// ends.
#pragma once

#include <kq_menubar/startup.h>
#include <kq_menubar/ui/tray_hooks.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace kq_menubar::launch {

inline constexpr std::string_view kTarget = "kq_menubar::launch";

// How long the web view waits for the tray icon's registration at most.
inline constexpr std::chrono::milliseconds kWebViewAtLatest{1000};

// The status item of a normal start: the StatusNotifierItem on the session bus, which calls
// `settled` (when given) once its registration has an outcome and the panel has read it.
ui::tray_hooks::StatusItemMaker status_notifier_item(std::function<void()> settled = {});

// The exit code: 0 when the main loop ended, 1 when there is no display to open the window on
// (logged as one ERROR line).
int run(Startup startup);

}  // namespace kq_menubar::launch
