#include <kq_log/log.h>
#include <kq_web/diff.h>
#include <kq_web/render.h>

#include <optional>
#include <vector>

namespace kq_web::render {

namespace {
constexpr std::string_view kTarget = "kq_web::render";
}

Renderer::Renderer(kq_runtime::reactive::Runtime& runtime, web_host::WebHost& host)
    : Renderer(runtime) {
  attach(host);
}

Renderer::Renderer(kq_runtime::reactive::Runtime& runtime) : runtime_(runtime), tree_(runtime) {
  runtime_.set_render_hook([this] { render_pass(); });
}

Renderer::~Renderer() {
  runtime_.set_render_hook(nullptr);
  if (host_ != nullptr) host_->set_event_handler(nullptr);
}

void Renderer::attach(web_host::WebHost& host) {
  host_ = &host;
  host_->set_event_handler([this](const web_host::PageEvent& e) { dispatch(e); });
  push_if_changed();
}

void Renderer::set_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible_) runtime_.request_render();
}

void Renderer::render_pass() {
  if (!visible_ || tree_.root() == nullptr) return;
  rendered_ = tree_.refresh();
  push_if_changed();
}

void Renderer::push_if_changed() {
  if (host_ == nullptr || !visible_ || rendered_ == nullptr || rendered_ == pushed_tree_) return;
  // The page starts empty. The diff tells "no change" apart without serialising the page; where it
  // cannot compare (the root itself changed), the trees are compared.
  const html::NodePtr before = pushed_tree_ != nullptr ? pushed_tree_ : html::nothing();
  std::optional<std::vector<diff::Patch>> patches = diff::patches(*before, *rendered_);
  const bool unchanged = patches ? patches->empty() : html::same_markup(*before, *rendered_);
  pushed_tree_ = rendered_;
  if (unchanged) return;
  web_host::Rendering rendering{web_host::Markup(rendered_), ++sequence_};
  if (patches) {
    rendering.base = sequence_ - 1;
    rendering.patches = std::move(*patches);
  }
  host_->push(std::move(rendering));
}

void Renderer::dispatch(const web_host::PageEvent& event) {
  const component::detail::Handler* handler = tree_.handler(event.handler_id);
  if (handler == nullptr || handler->event != event.kind) {
    // Also the way an event made on an older rendering ends when its handler meant something
    // else there: a control whose meaning flips (start and stop) binds a handler per meaning.
    KQ_LOG_DEBUG(kTarget, "page event for an unknown handler", kq_log::text("id", event.handler_id),
                 kq_log::display("event", html::event_name(event.kind)),
                 kq_log::number("sequence", event.sequence));
    return;
  }
  // Copied: the handler may cause its own table entry to go (it runs before any re-render, but
  // a handler that mounts or drops instances synchronously must not pull it from under us).
  if (handler->valued) {
    auto f = handler->valued;
    f(event.value);
  } else if (handler->plain) {
    auto f = handler->plain;
    f();
  }
}

}  // namespace kq_web::render
