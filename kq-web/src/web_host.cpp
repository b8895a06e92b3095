#include <kq_web/web_host.h>

namespace kq_web::web_host {

Markup::Markup(html::NodePtr tree) : state_(std::make_shared<State>(State{std::move(tree), {}})) {}

Markup::Markup(std::string markup)
    : state_(std::make_shared<State>(State{nullptr, std::move(markup)})) {}

const std::string& Markup::str() const {
  static const std::string empty;
  if (state_ == nullptr) return empty;
  if (!state_->markup) {
    state_->markup = state_->tree != nullptr ? html::to_html(*state_->tree) : std::string();
    // The markup is all that is asked for from now on.
    state_->tree.reset();
  }
  return *state_->markup;
}

bool Markup::made() const {
  return state_ == nullptr || state_->markup.has_value();
}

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
