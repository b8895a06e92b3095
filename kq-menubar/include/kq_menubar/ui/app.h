// The window's root component.
#pragma once

#include <kq_web/component.h>
#include <kq_web/html.h>

namespace kq_menubar::ui {

// Requires the context values `Startup` and `Window`.
kq_web::html::NodePtr App(const kq_web::component::NoProps&);

}  // namespace kq_menubar::ui
