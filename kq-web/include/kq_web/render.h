// kq-web render: drives a component tree for the window. It mounts the root component, renders
// dirty instances at the end of the executor's turn (the reactive core's render phase), pushes the
// root's markup to the web host, and routes the page's events to the newest handlers.
//
// Thread: main thread only. The renderer lives as long as the window, that is for the whole run;
// it owns the component tree (whose root scope is a child of the runtime's root scope).
//
// Pushing: the root's rendering goes to the host with a growing sequence number, only when its
// markup differs from the markup pushed last (compared on the trees, see html::same_markup), and
// only while the window is visible. The whole markup is made only should the host need it. While
// hidden nothing renders at all after the first render of the root (which wires the application
// up); what changed meanwhile is rendered once, and pushed once, when the window shows again.
// Without a host yet (the web view comes after the tray at start-up) nothing is pushed either;
// attaching one pushes the newest rendering when the window is visible.
#pragma once

#include <kq_runtime/reactive.h>
#include <kq_web/component.h>
#include <kq_web/html.h>
#include <kq_web/web_host.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kq_web::render {

class Renderer {
 public:
  // Becomes the runtime's render step and the host's event handler.
  Renderer(kq_runtime::reactive::Runtime& runtime, web_host::WebHost& host);
  // Becomes the runtime's render step; the host comes with `attach`.
  explicit Renderer(kq_runtime::reactive::Runtime& runtime);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Renders the root at once (visible or not) and pushes it when the window is visible.
  template <class Props>
  void mount(html::NodePtr (*root)(const Props&), Props props, std::string key = "root") {
    tree_.mount(std::make_unique<component::detail::TypedInstance<Props>>(std::move(props), root),
                std::move(key));
    rendered_ = tree_.root()->last;
    push_if_changed();
  }
  void mount(html::NodePtr (*root)(const component::NoProps&), std::string key = "root") {
    mount<component::NoProps>(root, component::NoProps{}, std::move(key));
  }

  // Pushes to `host` from now on (once; it must outlive the renderer), and becomes its event
  // handler.
  void attach(web_host::WebHost& host);

  // The window was shown or hidden. Showing renders and pushes what changed while hidden.
  void set_visible(bool visible);
  bool visible() const { return visible_; }

  // A page event: resolved against the newest handler table; an unknown id (or one bound to
  // another event) is dropped with a DEBUG line. An event made on an older rendering resolves the
  // same way: a control whose meaning flips binds one handler name per meaning (see on_click), so
  // a click on what was "stop" finds no handler once the newest rendering shows "start".
  void dispatch(const web_host::PageEvent& event);

  // The root's newest tree, and the sequence number of the last push (0: none yet).
  html::NodePtr tree() const { return rendered_; }
  uint64_t sequence() const { return sequence_; }

 private:
  void render_pass();
  void push_if_changed();

  kq_runtime::reactive::Runtime& runtime_;
  web_host::WebHost* host_ = nullptr;
  component::detail::Tree tree_;
  bool visible_ = false;
  html::NodePtr rendered_;
  // The tree of the last push (or one with the same markup).
  html::NodePtr pushed_tree_;
  uint64_t sequence_ = 0;
};

}  // namespace kq_web::render
