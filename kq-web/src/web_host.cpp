#include <kq_web/web_host.h>

namespace kq_web::web_host {

void FakeWebHost::push(Rendering rendering) {
  if (shown_) {
    applied_.push_back(std::move(rendering));
  } else {
    pending_ = std::move(rendering);
  }
}

void FakeWebHost::set_event_handler(EventHandler handler) {
  handler_ = std::move(handler);
}

void FakeWebHost::set_shown(bool shown) {
  shown_ = shown;
  if (shown_ && pending_) {
    applied_.push_back(std::move(*pending_));
    pending_.reset();
  }
}

bool FakeWebHost::send(const PageEvent& event) {
  if (!handler_) return false;
  // A copy, so a handler that replaces itself does not destroy the running closure.
  EventHandler handler = handler_;
  handler(event);
  return true;
}

}  // namespace kq_web::web_host
