/*
 * Propagates changes from sources to the memos, effects and renders that read them. Reading a
 * source inside an observer links the two both ways; a change marks the linked observers dirty and
 * requests the executor's end-of-turn hook. There `flush` runs dirty memos, then effects, then
 * renders, and repeats until nothing is dirty. Scopes form a tree that owns the observers and
 * disposes of them with their cleanups. The current runtime and hooks are kept per thread.
 */
#include <kq_log/log.h>
#include <kq_runtime/reactive.h>

#include <algorithm>
#include <cstdlib>

namespace kq_runtime::reactive {

namespace {
constexpr std::string_view kTarget = "kq_runtime::reactive";
thread_local Runtime* t_runtime = nullptr;
thread_local Hooks* t_hooks = nullptr;

// Fills the gap with the last element, so order is not kept: removing b from a, b, c, d leaves a,
// d, c. A missing value changes nothing.
template <class V, class X>
void erase_value(std::vector<V>& v, const X& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) {
    *it = v.back();
    v.pop_back();
  }
}
}  // namespace

namespace detail {

void programming_error(std::string_view what) {
  KQ_LOG_ERROR(kTarget, "programming error", kq_log::display("what", what));
  std::abort();
}

void SourceBase::track(Runtime& rt) {
  Observer* o = rt.observer();
  if (o == nullptr) return;
  // A source read twice in one run is linked once, so the removals, which erase a single match,
  // leave no stale pointer.
  if (std::find(o->sources.begin(), o->sources.end(), this) != o->sources.end()) return;
  o->sources.push_back(this);
  observers.push_back(o);
}

void SourceBase::notify(Runtime& rt) {
  // Marking just queues the observer; nothing runs here, so the list cannot change under the loop.
  for (Observer* o : observers) rt.mark(*o);
}

void SourceBase::unlink_observers() {
  for (Observer* o : observers) erase_value(o->sources, this);
  observers.clear();
}

Observer::Observer(Runtime& r, Kind k, Scope* s)
    : rt(r), kind(k), order(r.next_order()), scope(s) {}

void Observer::clear_sources() {
  for (SourceBase* s : sources) erase_value(s->observers, this);
  sources.clear();
}

void EffectNode::run() {
  if (disposed) return;
  // Cleared before `fn`, so a write in `fn` to something it has read marks the effect again.
  // Dropping the old links makes the latest run decide what it depends on: a source read only in a
  // branch no longer taken stops waking it.
  dirty = false;
  clear_sources();
  rt.run_as(this, scope, [&] { fn(); });
}

void EffectNode::dispose() {
  if (disposed) return;
  disposed = true;
  rt.forget(*this);
  clear_sources();
}

// Unlike an effect, keeps its source links: it reports that a render is due and does not read the
// sources itself.
void RenderNode::run() {
  if (disposed) return;
  dirty = false;
  if (invalidate) invalidate();
}

void RenderNode::dispose() {
  if (disposed) return;
  disposed = true;
  rt.forget(*this);
  clear_sources();
}

}  // namespace detail

// --- Runtime ---

Runtime::Runtime(executor::Executor& executor)
    : executor_(executor), owner_(std::this_thread::get_id()), previous_(t_runtime) {
  root_.reset(new Scope(*this, Scope::Root{}));
  scope_ = root_.get();
  t_runtime = this;
  executor_.set_end_of_turn_hook([this] { flush(); });
}

Runtime::~Runtime() {
  // The hook captures `this`, so it goes first. The root is disposed while the dirty queues still
  // exist, because its nodes remove themselves from them.
  executor_.set_end_of_turn_hook(nullptr);
  root_->dispose();
  root_.reset();
  if (t_runtime == this) t_runtime = previous_;
}

Runtime& Runtime::current() {
  if (t_runtime == nullptr) detail::programming_error("no reactive runtime on this thread");
  return *t_runtime;
}

Runtime* Runtime::current_or_null() {
  return t_runtime;
}

void Runtime::request_render() {
  render_requested_ = true;
  // A flush under way needs no request, since it checks for remaining work before it ends.
  if (!flushing_) executor_.request_end_of_turn();
}

void Runtime::mark(detail::Observer& o) {
  // The dirty flag makes repeated changes cost one run, and a disposed observer is never queued
  // again.
  if (o.disposed || o.dirty) return;
  o.dirty = true;
  switch (o.kind) {
    case detail::Observer::Kind::Memo:
      dirty_memos_.emplace(o.order, &o);
      break;
    case detail::Observer::Kind::Effect:
      dirty_effects_.emplace(o.order, &o);
      break;
    case detail::Observer::Kind::Render:
      dirty_renders_.emplace(o.order, &o);
      break;
  }
  if (!flushing_) executor_.request_end_of_turn();
}

void Runtime::forget(detail::Observer& o) {
  dirty_memos_.erase(o.order);
  dirty_effects_.erase(o.order);
  dirty_renders_.erase(o.order);
}

void Runtime::bury(std::vector<std::shared_ptr<detail::Node>> nodes) {
  // Outside a flush the nodes may die on return. During one, a batch may still hold raw pointers
  // to them, so they are kept until it ends.
  if (!flushing_) return;
  for (auto& n : nodes) graveyard_.push_back(std::move(n));
}

bool Runtime::settled() const {
  return dirty_memos_.empty() && dirty_effects_.empty() && dirty_renders_.empty() &&
         !render_requested_;
}

void Runtime::flush() {
  if (flushing_) return;
  flushing_ = true;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // 1. Memos, oldest first: a memo is normally created after what it reads.
    while (!dirty_memos_.empty()) {
      auto* memo = dirty_memos_.begin()->second;
      dirty_memos_.erase(dirty_memos_.begin());
      memo->run();
    }
    // 2. Effects dirty at the start of this phase; those woken by them wait for the next pass.
    if (!dirty_effects_.empty()) {
      auto batch = std::move(dirty_effects_);
      dirty_effects_.clear();
      for (auto& [order, effect] : batch) {
        // An effect still waiting in the batch stays dirty, so a write by an earlier one does not
        // queue it twice. If E1 writes what E2 reads, E2 sees it in this batch; if E2 writes what
        // E1 reads, E1 runs again in the next pass.
        if (effect->dirty) effect->run();
      }
    }
    // 3. Renders.
    if (!dirty_renders_.empty() || render_requested_) {
      auto batch = std::move(dirty_renders_);
      dirty_renders_.clear();
      for (auto& [order, render] : batch) render->run();
      // Reset before the hook, so a render requested inside it gets another pass.
      render_requested_ = false;
      if (render_hook_) render_hook_();
    }
    if (settled()) {
      // Reset before the graveyard is emptied, so a node's destructor that disposes of a scope
      // does not append to the list being cleared.
      flushing_ = false;
      graveyard_.clear();
      return;
    }
  }
  KQ_LOG_ERROR(kTarget, "reactive updates did not settle", kq_log::number("passes", kMaxPasses));
  flushing_ = false;
  graveyard_.clear();
  // What is still dirty stays queued and is tried again in the next turn, so the executor's other
  // work gets a chance in between.
  executor_.request_end_of_turn();
}

// --- Scope ---

Scope::Scope(Runtime& rt, Root) : rt_(rt), parent_(nullptr) {}

Scope::Scope(Runtime& rt, Scope* parent)
    : rt_(rt), parent_(parent != nullptr ? parent : rt.root_.get()) {
  // A scope made under a disposed parent starts disposed and unlinked: cleanups given to it run at
  // once and nodes are disposed on arrival.
  if (parent_->disposed_) {
    parent_ = nullptr;
    disposed_ = true;
  } else {
    parent_->children_.push_back(this);
  }
}

Scope::~Scope() {
  dispose();
  if (parent_ != nullptr) erase_value(parent_->children_, this);
}

void Scope::dispose() {
  if (disposed_) return;
  // Set first, so a nested call returns and a cleanup registered during disposal runs immediately.
  disposed_ = true;
  while (!children_.empty()) {
    Scope* child = children_.back();
    children_.pop_back();
    // Unlinks the child, so its destructor does not reach for a parent that may be gone.
    child->parent_ = nullptr;
    child->dispose();
  }
  auto cleanups = std::move(cleanups_);
  // Cleanups run latest first, after the children are disposed and before this scope's own nodes
  // are.
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) (*it)->dispose();
  rt_.bury(std::move(nodes_));
  nodes_.clear();
  contexts_.clear();
}

void Scope::adopt(std::shared_ptr<detail::Node> node) {
  if (disposed_) {
    node->dispose();
    return;
  }
  nodes_.push_back(std::move(node));
}

void Scope::on_cleanup(std::function<void()> f) {
  if (disposed_) {
    f();
    return;
  }
  cleanups_.push_back(std::move(f));
}

// --- scoped tasks, effects and render trackers ---

task::Spawned spawn_scoped(task::Task<void> t) {
  Runtime& rt = Runtime::current();
  task::Spawned spawned = task::spawn(rt.executor(), std::move(t));
  rt.scope().on_cleanup([spawned] { spawned.cancel(); });
  return spawned;
}

void create_effect(std::function<void()> fn) {
  Runtime& rt = Runtime::current();
  auto node = std::make_shared<detail::EffectNode>(rt, &rt.scope(), std::move(fn));
  rt.scope().adopt(node);
  // The first run happens in the flush, not here. In a disposed scope `adopt` has already disposed
  // the node, and `mark` ignores it.
  rt.mark(*node);
}

RenderTracker::RenderTracker(std::function<void()> on_dirty) {
  Runtime& rt = Runtime::current();
  node_ = std::make_shared<detail::RenderNode>(rt, &rt.scope(), std::move(on_dirty));
  rt.scope().adopt(node_);
}

void RenderTracker::reset() {
  if (node_) node_->dispose();
  node_.reset();
}

// --- hooks ---

void Hooks::begin_render() {
  // Saves the outer render's hooks, so renders may nest; each `begin_render` needs its
  // `end_render` in reverse order.
  previous_ = t_hooks;
  t_hooks = this;
  cursor_ = 0;
}

void Hooks::end_render() {
  t_hooks = previous_;
  KQ_REACTIVE_DEBUG_CHECK(cursor_ == slots_.size(), "hooks called in a different order");
  first_ = false;
}

Hooks& Hooks::current() {
  if (t_hooks == nullptr) detail::programming_error("hook called outside a render");
  return *t_hooks;
}

void use_effect(std::function<void()> fn) {
  // The lambda moves `fn` away, so it must run at most once per call.
  use_once([&] { create_effect(std::move(fn)); });
}

}  // namespace kq_runtime::reactive
