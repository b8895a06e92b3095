// kq-web component: function components over the HTML node tree, with props that decide whether
// an instance renders again, keyed child instances, hook slots, and typed page-event handlers.
//
// A component is a function from its props record to a node tree; it reads context values and
// hooks of the reactive core (kq_runtime/reactive.h) while it renders. Inside a render:
//
//   html::NodePtr Row(const RowProps& p) {
//     return html::Element("li")
//         .on(html::Event::Click, on_click("open", [cb = p.on_open] { cb(); }))
//         .text(p.title)
//         .build();
//   }
//   ... child(Row, RowProps{title, open_cb}, ticket_key) ...   // in the parent's render
//
// Props records compare with `operator==`, which for a record of values, `Callback`s,
// `RenderCallback`s and `html::NodePtr`s (defaulted) means: values by value, callbacks by
// identity, element props by identity of the node. A record with callback props lists them in
// `callbacks() const` (a `std::tie` of them): when the props compare equal, the retained
// instance's callbacks are re-pointed to the newly passed ones; when not, it takes the new props
// and renders again. Either way a retained instance always calls the host's newest closure. Equal
// props and no change of what its last render read: the instance is not rendered again and its last
// tree is reused as it is.
//
// Instances are identified by their key path (the parent's path, "/", the key the parent gave,
// written by key_segment), never by position; handler ids are "<key path>/<name>:<event>", so a
// reordered list still routes a click to the right row. Keys come from outside (ticket keys hold
// "/", and any byte the service sends): a key path holds only printable ASCII that the page's
// HTML parser keeps as it is, and no key can pass for a deeper path. A key given twice among the
// children of one render is logged once (WARN) and its later children are told apart by their
// position among the children with that key. An instance's scope (and everything its hooks
// created) lives as long as the instance: until a render of its parent no longer renders it under
// that key.
//
// Main thread only, inside the render pass of a `render::Renderer`.
#pragma once

#include <kq_runtime/reactive.h>
#include <kq_web/html.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kq_web::component {

// A callback prop: a handle on a host closure returning R, compared by identity. Copies share the
// closure. An empty handle does nothing and returns R().
template <class R, class... Args>
class BasicCallback {
 public:
  BasicCallback() = default;
  template <class F>
  requires std::is_invocable_r_v<R, F&, Args...> &&(!std::is_same_v<std::decay_t<F>, BasicCallback>)
      BasicCallback(F f)  // NOLINT: a closure converts to a callback
      : slot_(std::make_shared<std::function<R(Args...)>>(std::move(f))) {}

  R operator()(Args... args) const {
    if (slot_ && *slot_) return (*slot_)(std::forward<Args>(args)...);
    return R();
  }
  explicit operator bool() const { return slot_ && *slot_; }
  bool operator==(const BasicCallback& other) const { return slot_ == other.slot_; }

  // Makes this handle call what `newer` calls now.
  void point_to(const BasicCallback& newer) const {
    if (slot_ && newer.slot_ && slot_ != newer.slot_) *slot_ = *newer.slot_;
  }
  // Keeps the identity, changes the closure (use_callback).
  void replace(std::function<R(Args...)> f) const {
    if (slot_) *slot_ = std::move(f);
  }

 private:
  std::shared_ptr<std::function<R(Args...)>> slot_;
};

// An event callback: called from handlers, returns nothing.
template <class... Args>
using Callback = BasicCallback<void, Args...>;

// A render callback: the component it is passed to calls it while it renders and places the
// element it returns (an empty handle gives null, which renders nothing). Components that the
// closure renders with child() become children of that component.
template <class... Args>
using RenderCallback = BasicCallback<html::NodePtr, Args...>;

// A record for components without props.
struct NoProps {
  bool operator==(const NoProps&) const = default;
};

namespace detail {

class Tree;
using ComponentId = void (*)();

struct Handler {
  html::Event event = html::Event::Click;
  std::function<void()> plain;                     // click, submit
  std::function<void(const std::string&)> valued;  // input, change
};

struct Instance {
  virtual ~Instance() = default;
  virtual html::NodePtr call() = 0;

  std::string path;
  ComponentId component = nullptr;
  Tree* tree = nullptr;
  std::unique_ptr<kq_runtime::reactive::Scope> scope;
  kq_runtime::reactive::Hooks hooks;
  kq_runtime::reactive::RenderTracker tracker;
  html::NodePtr last;  // the tree of its last render, unique to this instance
  bool dirty = true;
  std::map<std::string, std::unique_ptr<Instance>, std::less<>> children;
  std::map<std::string, std::unique_ptr<Instance>, std::less<>> previous;  // during a render
  std::vector<std::string> handler_ids;
  uint64_t renders = 0;
};

template <class Props>
struct TypedInstance final : Instance {
  TypedInstance(Props p, html::NodePtr (*f)(const Props&)) : props(std::move(p)), fn(f) {
    component = reinterpret_cast<ComponentId>(f);
  }
  html::NodePtr call() override { return fn(props); }
  Props props;
  html::NodePtr (*fn)(const Props&);
};

// The instances and handler table of one mounted root.
class Tree {
 public:
  explicit Tree(kq_runtime::reactive::Runtime& rt) : rt_(rt) {}
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  void mount(std::unique_ptr<Instance> root, std::string key);
  Instance* root() const { return root_.get(); }
  // Renders what is dirty, top-down, and gives the root's (possibly new) tree.
  html::NodePtr refresh();
  const Handler* handler(std::string_view id) const;

  // --- used by child(), on_*() ---
  void render(Instance& instance);
  // Sets up a new child of `parent` under `key`, renders it and gives its tree.
  html::NodePtr adopt(Instance& parent, std::string_view key, std::unique_ptr<Instance> child);
  // The segment a child given `key` takes among the children of this render of `parent`:
  // key_segment(key), followed by "#" and its position among the children given the same key
  // when the key was given before (logged once per parent and key).
  std::string slot(const Instance& parent, std::string_view key);
  // The retained child under `key` when it is the same component, moved back among the
  // children of this render; nullptr otherwise.
  Instance* retain(Instance& parent, std::string_view key, ComponentId component);
  std::string bind(Instance& instance, std::string_view name, Handler handler);

 private:
  html::NodePtr refresh(Instance& instance);
  void unmount(Instance& instance);

  kq_runtime::reactive::Runtime& rt_;
  std::unique_ptr<Instance> root_;
  std::unordered_map<std::string, Handler> handlers_;
  std::set<std::string, std::less<>> repeated_keys_;  // logged already: "<parent path>/<segment>"
};

// The instance being rendered; a programming error outside a render.
Instance& current();

template <class Props>
void repoint(const Props& retained, const Props& newer) {
  if constexpr (requires { retained.callbacks(); }) {
    auto olds = retained.callbacks();
    auto news = newer.callbacks();
    [&]<size_t... I>(std::index_sequence<I...>) {
      (std::get<I>(olds).point_to(std::get<I>(news)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(olds)>>{});
  }
}

}  // namespace detail

// Renders (or reuses) the child instance under `key` among the current instance's children.
template <class Props>
html::NodePtr child(html::NodePtr (*component)(const Props&), Props props, std::string_view key) {
  detail::Instance& parent = detail::current();
  const auto id = reinterpret_cast<detail::ComponentId>(component);
  const std::string slot = parent.tree->slot(parent, key);
  if (detail::Instance* kept = parent.tree->retain(parent, slot, id)) {
    auto& typed = static_cast<detail::TypedInstance<Props>&>(*kept);
    // Equal props (a record may compare equal with other callbacks): the retained callbacks call
    // the newest closures. Unequal: the instance takes the new props and renders again, binding
    // them; re-pointing the old handles would change closures that others may share with them
    // (a host's use_callback handle passed to several children).
    if (typed.props == props) {
      detail::repoint(typed.props, props);
    } else {
      typed.props = std::move(props);
      typed.dirty = true;
    }
    if (typed.dirty) parent.tree->render(typed);
    return typed.last;
  }
  return parent.tree->adopt(
      parent, slot, std::make_unique<detail::TypedInstance<Props>>(std::move(props), component));
}

html::NodePtr child(html::NodePtr (*component)(const NoProps&), std::string_view key);

// Handler ids for the current instance: "<key path>/<name>:<event>". The name tells apart the
// handlers of one component; it must be unique per event within one render and holds no "/". A
// control whose meaning flips (start and stop, track and untrack) names its handler after what a
// click does, so that a click made on an older rendering finds no handler instead of doing the
// opposite of what the user saw.
std::string on_click(std::string_view name, std::function<void()> handler);
std::string on_submit(std::string_view name, std::function<void()> handler);
std::string on_input(std::string_view name, std::function<void(const std::string&)> handler);
std::string on_change(std::string_view name, std::function<void(const std::string&)> handler);

// The current instance's key path.
const std::string& key_path();

// A key as a segment of a key path: the same escaping as an element's key (see html.h).
using html::key_segment;

// An element id unique to the current instance within its tree: "<prefix>-<key path>". Made from
// the keys of the path, it names the instance's element even when keys differ only in bytes that
// the HTML parser would rewrite in an id made from them directly (CR and LF, NUL and U+FFFD).
std::string element_id(std::string_view prefix);

// A callback whose identity stays the same across renders while its closure is the newest one:
// passing it down as a prop does not make a child render again.
template <class... Args, class F>
Callback<Args...> use_callback(F f) {
  auto& cb = kq_runtime::reactive::Hooks::current().use<Callback<Args...>>(
      [&] { return Callback<Args...>(f); });
  cb.replace(std::move(f));
  return cb;
}

}  // namespace kq_web::component
