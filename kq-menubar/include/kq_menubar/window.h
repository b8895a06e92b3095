// The handle of the application's one window, as the root component finds it among its context
// values and hands it to the dispatcher and the hooks: the GTK window in the program, a fake in
// tests. It lives for the whole run; copies share the window.
#pragma once

#include <kq_platform/window.h>

#include <memory>

namespace kq_menubar {

using Window = std::shared_ptr<kq_platform::window::WindowPort>;

}  // namespace kq_menubar
