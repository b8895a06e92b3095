#include <kq_platform/fake_window.h>

#include <sstream>

namespace kq_platform::fake_window {

void FakeWindow::show() {
  calls_.push_back("show");
  set_visible(true);
}

void FakeWindow::hide() {
  calls_.push_back("hide");
  // Hidden first: the focus goes with the window, as on a real window system.
  set_visible(false);
  set_key(false);
}

void FakeWindow::request_focus() {
  calls_.push_back("request_focus");
  if (visible_ && !minimised_ && !refuse_focus_) set_key(true);
}

void FakeWindow::move_top_left(Point top_left) {
  std::ostringstream call;
  call << "move " << top_left.x << "," << top_left.y;
  calls_.push_back(call.str());
  top_left_ = top_left;
}

void FakeWindow::set_key(bool key) {
  if (key_ == key) return;
  key_ = key;
  emit(key ? WindowEvent::FocusGained : WindowEvent::FocusLost);
}

void FakeWindow::request_close() {
  hide();
  emit(WindowEvent::CloseRequested);
}

void FakeWindow::set_visible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (!visibility_handler_) return;
  window::VisibilityHandler handler = visibility_handler_;
  handler(visible);
}

void FakeWindow::emit(WindowEvent event) {
  if (!handler_) return;
  // A copy, so a handler that replaces itself does not destroy the running closure.
  EventHandler handler = handler_;
  handler(event);
}

}  // namespace kq_platform::fake_window
