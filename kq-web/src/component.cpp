#include <kq_log/log.h>
#include <kq_web/component.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kq_web::component {

namespace rx = kq_runtime::reactive;

namespace detail {

namespace {

constexpr std::string_view kTarget = "kq_web::component";

thread_local Instance* t_current = nullptr;

struct CurrentGuard {
  explicit CurrentGuard(Instance* i) : previous(t_current) { t_current = i; }
  ~CurrentGuard() { t_current = previous; }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;
  Instance* previous;
};

using Replacements = std::unordered_map<const html::Node*, html::NodePtr>;

// The same element, text or fragment with its children passed through `replace`; the node itself
// when none of them changed. Nodes are immutable, so only the path down to a replaced subtree is
// copied; everything else is shared with the previous tree.
// (html.h has no "same element, other children" constructor, so the copy goes through the
// builder and re-checks the names; a `with_children` there would make this cheaper.)
html::NodePtr substitute(const html::NodePtr& node, const Replacements& replace) {
  if (auto it = replace.find(node.get()); it != replace.end()) return it->second;
  if (node->kind() == html::Node::Kind::Text || node->children().empty()) return node;
  std::vector<html::NodePtr> children;
  bool changed = false;
  children.reserve(node->children().size());
  for (const html::NodePtr& c : node->children()) {
    children.push_back(substitute(c, replace));
    changed = changed || children.back() != c;
  }
  if (!changed) return node;
  if (node->kind() == html::Node::Kind::Fragment) return html::fragment(std::move(children));
  html::Element copy(node->tag());
  for (const html::Attribute& a : node->attributes()) {
    if (a.boolean) {
      copy.flag(a.name, true);
    } else {
      copy.attr(a.name, a.value);
    }
  }
  if (!node->key().empty()) copy.key(node->key());
  copy.children(children);
  return copy.build();
}

}  // namespace

Instance& current() {
  if (t_current == nullptr) rx::detail::programming_error("component call outside a render");
  return *t_current;
}

Tree::~Tree() {
  if (root_) unmount(*root_);
}

void Tree::mount(std::unique_ptr<Instance> root, std::string key) {
  if (root_) unmount(*root_);
  root_ = std::move(root);
  root_->path = key_segment(key);
  root_->tree = this;
  root_->scope = rt_.root().make_child();
  Instance* self = root_.get();
  {
    rx::ScopeGuard guard(*root_->scope);
    root_->tracker = rx::RenderTracker([self] { self->dirty = true; });
  }
  render(*root_);
}

html::NodePtr Tree::adopt(Instance& parent, std::string_view key, std::unique_ptr<Instance> child) {
  child->path = parent.path + "/" + std::string(key);
  child->tree = this;
  child->scope = parent.scope->make_child();
  Instance* self = child.get();
  {
    rx::ScopeGuard guard(*child->scope);
    child->tracker = rx::RenderTracker([self] { self->dirty = true; });
  }
  render(*child);
  // slot() made the key unique among the children of this render.
  auto it = parent.children.emplace(std::string(key), std::move(child)).first;
  return it->second->last;
}

std::string Tree::slot(const Instance& parent, std::string_view key) {
  std::string segment = key_segment(key);
  if (!parent.children.contains(segment)) return segment;
  // "#" never appears in a segment otherwise, so the suffixed one is nobody else's key.
  std::string repeated;
  for (uint64_t n = 1;; ++n) {
    repeated = segment + "#" + std::to_string(n);
    if (!parent.children.contains(repeated)) break;
  }
  if (repeated_keys_.insert(parent.path + "/" + segment).second) {
    KQ_LOG_WARN(kTarget, "two children with the same key", kq_log::text("parent", parent.path),
                kq_log::text("key", key));
  }
  return repeated;
}

Instance* Tree::retain(Instance& parent, std::string_view key, ComponentId component) {
  auto it = parent.previous.find(key);
  if (it == parent.previous.end()) return nullptr;
  if (it->second->component != component) {
    // Another component under the same key: the old instance ends before the new one starts,
    // so the handler ids they share stay the new one's.
    unmount(*it->second);
    parent.previous.erase(it);
    return nullptr;
  }
  auto node = parent.previous.extract(it);
  auto result = parent.children.insert(std::move(node));
  return result.position->second.get();
}

void Tree::render(Instance& instance) {
  instance.dirty = false;
  ++instance.renders;
  for (const std::string& id : instance.handler_ids) handlers_.erase(id);
  instance.handler_ids.clear();
  instance.previous = std::move(instance.children);
  instance.children.clear();

  html::NodePtr out;
  {
    CurrentGuard current(&instance);
    rx::ScopeGuard scope(*instance.scope);
    instance.hooks.begin_render();
    out = instance.tracker.track([&] { return instance.call(); });
    instance.hooks.end_render();
  }
  // Children this render did not ask for again (gone from the list, or a different component
  // under the same key) end here, with their scopes.
  auto gone = std::move(instance.previous);
  instance.previous.clear();
  for (auto& [key, child] : gone) unmount(*child);
  // A fresh wrapper, so each instance's tree is a node of its own even when the component
  // returned a shared one (html::nothing()); the parent's tree is patched by that identity.
  instance.last = html::fragment({out ? out : html::nothing()});
}

void Tree::unmount(Instance& instance) {
  for (auto& [key, child] : instance.children) unmount(*child);
  instance.children.clear();
  for (const std::string& id : instance.handler_ids) handlers_.erase(id);
  instance.handler_ids.clear();
  instance.tracker.reset();
  if (instance.scope) instance.scope->dispose();
}

html::NodePtr Tree::refresh() {
  if (!root_) return nullptr;
  return refresh(*root_);
}

html::NodePtr Tree::refresh(Instance& instance) {
  if (instance.dirty) {
    render(instance);
    return instance.last;
  }
  Replacements replace;
  for (auto& [key, child] : instance.children) {
    html::NodePtr before = child->last;
    html::NodePtr after = refresh(*child);
    if (after != before) replace.emplace(before.get(), std::move(after));
  }
  if (!replace.empty()) instance.last = substitute(instance.last, replace);
  return instance.last;
}

const Handler* Tree::handler(std::string_view id) const {
  auto it = handlers_.find(std::string(id));
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string Tree::bind(Instance& instance, std::string_view name, Handler handler) {
  std::string id = instance.path;
  id += '/';
  id += name;
  id += ':';
  id += html::event_name(handler.event);
  auto [it, inserted] = handlers_.insert_or_assign(id, std::move(handler));
  (void)it;
  KQ_REACTIVE_DEBUG_CHECK(
      inserted || std::find(instance.handler_ids.begin(), instance.handler_ids.end(), id) ==
                      instance.handler_ids.end(),
      "two handlers with the same name and event in one component");
  if (inserted) instance.handler_ids.push_back(id);
  return id;
}

}  // namespace detail

html::NodePtr child(html::NodePtr (*component)(const NoProps&), std::string_view key) {
  return child<NoProps>(component, NoProps{}, key);
}

namespace {
std::string bind(html::Event event, std::string_view name, std::function<void()> plain,
                 std::function<void(const std::string&)> valued) {
  detail::Instance& instance = detail::current();
  return instance.tree->bind(instance, name,
                             detail::Handler{event, std::move(plain), std::move(valued)});
}
}  // namespace

std::string on_click(std::string_view name, std::function<void()> handler) {
  return bind(html::Event::Click, name, std::move(handler), nullptr);
}

std::string on_submit(std::string_view name, std::function<void()> handler) {
  return bind(html::Event::Submit, name, std::move(handler), nullptr);
}

std::string on_input(std::string_view name, std::function<void(const std::string&)> handler) {
  return bind(html::Event::Input, name, nullptr, std::move(handler));
}

std::string on_change(std::string_view name, std::function<void(const std::string&)> handler) {
  return bind(html::Event::Change, name, nullptr, std::move(handler));
}

const std::string& key_path() {
  return detail::current().path;
}

std::string element_id(std::string_view prefix) {
  std::string id(prefix);
  id += '-';
  id += detail::current().path;
  return id;
}

}  // namespace kq_web::component
