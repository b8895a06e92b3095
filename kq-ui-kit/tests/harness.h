// Renders kit components the way the window does: a root instance (with or without a language
// context) renders the component under test as its child "c"; page events go through the renderer.
#pragma once

#include <kq_i18n/lang.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/component.h>
#include <kq_web/html.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kq_ui_kit::testing {

namespace html = kq_web::html;

// The first element (depth first) whose class attribute holds `cls` as a word, or null.
inline const html::Node* find_by_class(const html::Node& node, std::string_view cls) {
  if (const html::Attribute* a = node.attribute("class")) {
    const std::string padded = " " + a->value + " ";
    if (padded.find(" " + std::string(cls) + " ") != std::string::npos) return &node;
  }
  for (const html::NodePtr& c : node.children()) {
    if (const html::Node* found = find_by_class(*c, cls)) return found;
  }
  return nullptr;
}

// The markup of the first element whose class attribute holds `cls`; empty when there is none.
inline std::string outer(const html::Node& tree, std::string_view cls) {
  const html::Node* el = find_by_class(tree, cls);
  return el != nullptr ? html::to_html(*el) : std::string();
}

class Harness {
 public:
  explicit Harness(std::optional<kq_i18n::Lang> lang = kq_i18n::Lang::En) {
    if (lang) rt_.root().provide(*lang);
    rt_.root().provide(Body{kq_runtime::reactive::Signal<int>(0), nullptr});
    renderer_.set_visible(true);
  }

  // Mounts (first call) or renders again the root with `component(props)` as its child.
  template <class Props>
  std::string render(html::NodePtr (*component)(const Props&), Props props) {
    Body& body = *rt_.root().find<Body>();
    body.draw = [component, props] { return kq_web::component::child(component, props, "c"); };
    if (renderer_.tree() == nullptr) {
      renderer_.mount(Root);
    } else {
      ex_.post([&body] { body.generation.set(body.generation.peek() + 1); });
    }
    ex_.run_until_idle();
    return html::to_html(*renderer_.tree());
  }

  // Delivers a page event (from a real page showing this harness's rendering).
  void send(const kq_web::web_host::PageEvent& event) {
    host_.send(event);
    ex_.run_until_idle();
  }

  // Clicks the first element whose class attribute holds `cls` as a word; false when there is none
  // or it has no click handler.
  bool click(std::string_view cls) {
    const html::Node* el = find_by_class(*renderer_.tree(), cls);
    if (el == nullptr || !el->handler(html::Event::Click)) return false;
    host_.send({html::Event::Click, std::string(*el->handler(html::Event::Click)), "",
                renderer_.sequence()});
    ex_.run_until_idle();
    return true;
  }

  html::NodePtr tree() const { return renderer_.tree(); }
  // The markup of the first element of the last rendering whose class holds `cls`.
  std::string outer(std::string_view cls) const { return testing::outer(*renderer_.tree(), cls); }

 private:
  struct Body {
    kq_runtime::reactive::Signal<int> generation;
    std::function<html::NodePtr()> draw;
  };
  static html::NodePtr Root(const kq_web::component::NoProps&) {
    Body& body = kq_runtime::reactive::use_context<Body>();
    (void)body.generation.get();
    return body.draw();
  }

  kq_runtime::clock::ManualClock clock_;
  kq_runtime::executor::Executor ex_{clock_};
  kq_runtime::reactive::Runtime rt_{ex_};
  kq_web::web_host::FakeWebHost host_;
  kq_web::render::Renderer renderer_{rt_, host_};
};

}  // namespace kq_ui_kit::testing
