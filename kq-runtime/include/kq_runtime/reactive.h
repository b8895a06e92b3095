// The reactive core of the window: signals, memos, effects, scopes, context values and hook slots.
//
// Thread: all of it lives on the main thread, the thread of the executor the `Runtime` is
// attached to; debug builds check this on every signal access. Nothing here is shared with other
// threads: a blocking job gets plain values and the awaiting main-thread task writes the result.
//
// Reading a signal or memo inside a memo, effect or render (a tracked run) subscribes that run to
// it; `peek()` and `untrack()` read without subscribing. A run's subscriptions are exactly what it
// read in its last run. Writing a signal marks its subscribers dirty and asks the executor for an
// end-of-turn flush, which works in passes of a fixed order:
//   1. memos recompute (in creation order); a memo whose new value is not `!=` the last one
//      wakes nobody;
//   2. effects run, each at most once per pass, however many writes woke it;
//   3. renders: the render hook (the component layer) redraws what became dirty.
// An effect or render that writes a signal starts another pass; after `kMaxPasses` passes the
// flush stops, logs an error and leaves the rest to the next turn, so a write cycle cannot hang
// the main thread. A memo read while it, or a memo it reads, is dirty recomputes at once, so reads
// are never stale.
//
// Scopes own what is created inside them (signals, memos, effects, child scopes, context values,
// cleanups, tasks started with `spawn_scoped`) and dispose it when they go: a component instance's
// scope lives as long as the instance; the runtime's root scope lives as long as the runtime (the
// whole run), and every scope ends with it at the latest.
//
// A disposed node is inert, and so is every node once its runtime is gone (the runtime disposes
// them all first): writing a disposed signal does nothing, reading a disposed signal or memo gives
// its last value and subscribes nothing, a disposed effect never runs again. A handle may outlive
// its runtime; its node then never touches the runtime again.
#pragma once

#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>

#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace kq_runtime::reactive {

class Runtime;
class Scope;

namespace detail {

// Logs the failed check and aborts: a programming error, not a runtime condition.
[[noreturn]] void programming_error(std::string_view what);

}  // namespace detail
}  // namespace kq_runtime::reactive

// A check of debug builds only. In release builds the condition is not even evaluated, so it costs
// nothing on the hot paths and cannot read what it was meant to check.
#ifdef NDEBUG
#define KQ_REACTIVE_DEBUG_CHECK(ok, what) static_cast<void>(0)
#else
#define KQ_REACTIVE_DEBUG_CHECK(ok, what) \
  ((ok) ? static_cast<void>(0) : ::kq_runtime::reactive::detail::programming_error(what))
#endif

namespace kq_runtime::reactive {
namespace detail {

// The function form, for checks whose argument is cheap and valid to evaluate in every build; it
// is evaluated in release builds too, so anything that reads possibly freed state goes through
// the macro instead.
#ifdef NDEBUG
inline void debug_check(bool, std::string_view) {}
#else
inline void debug_check(bool ok, std::string_view what) {
  if (!ok) programming_error(what);
}
#endif

struct Observer;

struct Node {
  virtual ~Node() = default;
  // Unlinks the node from the graph; it never runs or notifies again. Idempotent.
  virtual void dispose() = 0;
};

struct SourceBase {
  virtual ~SourceBase() = default;
  std::vector<Observer*> observers;
  // Brings the value up to date before it is read (a memo whose own sources changed).
  virtual void update() {}
  // Subscribes the runtime's current tracked run, if any.
  void track(Runtime& rt);
  void notify(Runtime& rt);
  void unlink_observers();
};

struct Observer {
  enum class Kind : uint8_t { Memo, Effect, Render };
  Observer(Runtime& rt, Kind kind, Scope* scope);
  virtual ~Observer() = default;
  virtual void run() = 0;
  void clear_sources();

  Runtime& rt;  // not touched once disposed: the runtime may be gone
  Kind kind;
  uint64_t order;  // creation order: recomputation and effects go by it
  Scope* scope;    // the scope current while it runs
  bool dirty = false;
  bool disposed = false;
  std::vector<SourceBase*> sources;
};

template <class T>
struct SignalNode final : Node, SourceBase {
  SignalNode(Runtime& r, T v) : rt(r), value(std::move(v)) {}
  void dispose() override {
    disposed = true;
    unlink_observers();
  }
  Runtime& rt;  // not touched once disposed: the runtime may be gone
  bool disposed = false;
  T value;
};

}  // namespace detail

class Runtime {
 public:
  static constexpr int kMaxPasses = 32;

  // Attaches to the executor's end-of-turn hook; becomes this thread's current runtime. The
  // executor must outlive it.
  explicit Runtime(executor::Executor& executor);
  // Disposes the root scope and detaches.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // This thread's runtime; a programming error when there is none.
  static Runtime& current();
  static Runtime* current_or_null();

  executor::Executor& executor() const { return executor_; }
  Scope& root() { return *root_; }
  Scope& scope() { return *scope_; }

  // The component layer's render step, called in phase 3 of a flush when a render observer
  // became dirty or a render was requested.
  void set_render_hook(std::function<void()> hook) { render_hook_ = std::move(hook); }
  void request_render();

  // Runs the flush now (tests and the executor's end of turn call it).
  void flush();

  bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }

  // --- used by the nodes ---
  detail::Observer* observer() const { return observer_; }
  uint64_t next_order() { return ++order_; }
  void mark(detail::Observer& o);
  void forget(detail::Observer& o);
  // Frees disposed nodes, or keeps them until the flush ends when one is running (a flush may
  // still hold a pointer to a node that an effect or render disposed).
  void bury(std::vector<std::shared_ptr<detail::Node>> nodes);
  // Runs `f` as the tracked run of `o` (nullptr: untracked) with `scope` current.
  template <class F>
  decltype(auto) run_as(detail::Observer* o, Scope* scope, F&& f);

 private:
  friend class ScopeGuard;
  friend class Scope;
  bool settled() const;

  executor::Executor& executor_;
  std::thread::id owner_;
  Runtime* previous_;
  std::unique_ptr<Scope> root_;
  Scope* scope_;
  detail::Observer* observer_ = nullptr;
  uint64_t order_ = 0;
  std::map<uint64_t, detail::Observer*> dirty_memos_;
  std::map<uint64_t, detail::Observer*> dirty_effects_;
  std::map<uint64_t, detail::Observer*> dirty_renders_;
  bool render_requested_ = false;
  bool flushing_ = false;
  std::vector<std::shared_ptr<detail::Node>> graveyard_;
  std::function<void()> render_hook_;
};

// Owns what is created while it is current. Dispose order: child scopes (newest first), cleanups
// (newest first), then nodes; context values last. A scope made without a parent is a child of the
// runtime's root. What is added to a scope that has ended ends at once: a child scope is born
// disposed, a node is disposed, a cleanup runs.
class Scope {
 public:
  explicit Scope(Runtime& rt, Scope* parent = nullptr);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // A child for a component instance; the caller owns it, and it is disposed with this scope at
  // the latest.
  std::unique_ptr<Scope> make_child() { return std::make_unique<Scope>(rt_, this); }
  void dispose();

  Runtime& runtime() const { return rt_; }
  Scope* parent() const { return parent_; }

  void adopt(std::shared_ptr<detail::Node> node);
  void on_cleanup(std::function<void()> f);
  bool disposed() const { return disposed_; }

  template <class T>
  void provide(T value) {
    for (auto& [type, v] : contexts_) {
      if (type == std::type_index(typeid(T))) {
        v = std::make_shared<T>(std::move(value));
        return;
      }
    }
    contexts_.emplace_back(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
  }
  // Nearest first: this scope, then its ancestors. nullptr when no scope provides a T.
  template <class T>
  T* find() const {
    for (const Scope* s = this; s != nullptr; s = s->parent_) {
      for (const auto& [type, v] : s->contexts_) {
        if (type == std::type_index(typeid(T))) return static_cast<T*>(v.get());
      }
    }
    return nullptr;
  }

 private:
  struct Root {};
  friend class Runtime;
  Scope(Runtime& rt, Root);

  Runtime& rt_;
  Scope* parent_;
  std::vector<Scope*> children_;
  std::vector<std::shared_ptr<detail::Node>> nodes_;
  std::vector<std::function<void()>> cleanups_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts_;
  bool disposed_ = false;
};

// Makes a scope current for its lifetime.
class ScopeGuard {
 public:
  explicit ScopeGuard(Scope& scope) : rt_(scope.runtime()), previous_(rt_.scope_) {
    rt_.scope_ = &scope;
  }
  ~ScopeGuard() { rt_.scope_ = previous_; }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  Runtime& rt_;
  Scope* previous_;
};

template <class F>
decltype(auto) Runtime::run_as(detail::Observer* o, Scope* scope, F&& f) {
  struct Restore {
    Runtime& rt;
    detail::Observer* observer;
    Scope* scope;
    ~Restore() {
      rt.observer_ = observer;
      rt.scope_ = scope;
    }
  } restore{*this, observer_, scope_};
  observer_ = o;
  if (scope != nullptr) scope_ = scope;
  return std::forward<F>(f)();
}

// Runs `f` without subscribing the current tracked run to what it reads.
template <class F>
decltype(auto) untrack(F&& f) {
  return Runtime::current().run_as(nullptr, nullptr, std::forward<F>(f));
}

// A writable signal: a copyable handle; copies share the value. Created in the current scope.
template <class T>
class Signal {
 public:
  Signal() = default;  // an empty handle, to be assigned
  explicit Signal(T initial) {
    Runtime& rt = Runtime::current();
    node_ = std::make_shared<detail::SignalNode<T>>(rt, std::move(initial));
    rt.scope().adopt(node_);
  }

  // Tracked read. The reference stays valid until the next write.
  const T& get() const {
    check();
    if (!node_->disposed) node_->track(node_->rt);
    return node_->value;
  }
  // Untracked read.
  const T& peek() const {
    check();
    return node_->value;
  }
  // Always notifies, also when the value is equal to the old one. Does nothing once disposed.
  void set(T value) const {
    check();
    if (node_->disposed) return;
    node_->value = std::move(value);
    node_->notify(node_->rt);
  }
  // Changes the value in place, then notifies. Does nothing (`f` is not called) once disposed.
  template <class F>
  void update(F&& f) const {
    check();
    if (node_->disposed) return;
    std::forward<F>(f)(node_->value);
    node_->notify(node_->rt);
  }

  explicit operator bool() const { return node_ != nullptr; }
  // Identity: the same signal.
  bool operator==(const Signal& other) const { return node_ == other.node_; }

 private:
  void check() const {
    assert(node_ && "empty signal handle");
    KQ_REACTIVE_DEBUG_CHECK(node_->disposed || node_->rt.on_owner_thread(),
                            "signal used off the main thread");
  }
  std::shared_ptr<detail::SignalNode<T>> node_;
};

namespace detail {

template <class T>
struct MemoNode final : Node, SourceBase, Observer {
  MemoNode(Runtime& r, Scope* s, std::function<T()> f)
      : Observer(r, Kind::Memo, s), fn(std::move(f)) {}

  void run() override { recompute(); }
  void dispose() override {
    if (disposed) return;
    disposed = true;
    rt.forget(*this);
    clear_sources();
    unlink_observers();
  }
  void recompute() {
    if (disposed) {
      // Made in a scope that had ended: computed once, subscribed to nothing.
      if (!value) value.emplace(rt.run_as(nullptr, nullptr, [&] { return fn(); }));
      return;
    }
    dirty = false;
    rt.forget(*this);
    clear_sources();
    T next = rt.run_as(this, scope, [&] { return fn(); });
    if (value && !(*value != next)) return;
    const bool first = !value;
    value.reset();
    value.emplace(std::move(next));
    if (!first) notify(rt);
  }
  void update() override { refresh(); }
  // Up to date before a read: a memo it reads recomputes first, which marks this one dirty when
  // its value changed, so a chain of memos is never read stale between a write and the flush.
  void refresh() {
    if (disposed) return;
    // By index: an upstream recompute may mark this memo dirty but never changes its sources.
    for (size_t i = 0; !dirty && i < sources.size(); ++i) sources[i]->update();
    if (dirty) recompute();
  }

  std::function<T()> fn;
  std::optional<T> value;
};

struct EffectNode final : Node, Observer {
  EffectNode(Runtime& r, Scope* s, std::function<void()> f)
      : Observer(r, Kind::Effect, s), fn(std::move(f)) {}
  void run() override;
  void dispose() override;
  std::function<void()> fn;
};

struct RenderNode final : Node, Observer {
  RenderNode(Runtime& r, Scope* s, std::function<void()> on_dirty)
      : Observer(r, Kind::Render, s), invalidate(std::move(on_dirty)) {}
  void run() override;
  void dispose() override;
  std::function<void()> invalidate;
};

}  // namespace detail

// A derived value: computed at once, recomputed when something it read in its last computation
// changes; its readers are woken only when the new value differs. Read-only copyable handle.
template <class T>
class Memo {
 public:
  Memo() = default;
  explicit Memo(std::function<T()> fn) {
    Runtime& rt = Runtime::current();
    node_ = std::make_shared<detail::MemoNode<T>>(rt, &rt.scope(), std::move(fn));
    rt.scope().adopt(node_);
    node_->recompute();
  }

  // The last value once disposed.
  const T& get() const {
    check();
    node_->refresh();
    if (!node_->disposed) node_->track(node_->rt);
    return *node_->value;
  }
  const T& peek() const {
    check();
    node_->refresh();
    return *node_->value;
  }

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Memo& other) const { return node_ == other.node_; }

 private:
  void check() const {
    assert(node_ && "empty memo handle");
    KQ_REACTIVE_DEBUG_CHECK(node_->disposed || node_->rt.on_owner_thread(),
                            "memo used off the main thread");
  }
  std::shared_ptr<detail::MemoNode<T>> node_;
};

// Starts a task owned by the current scope: when the scope ends (its component instance goes),
// the task is dropped if it is still running.
task::Spawned spawn_scoped(task::Task<void> task);

// A side effect: first run in the flush after its creation (so after the render that created
// it), then once per flush in which something it read in its last run changed. It lives as long
// as its scope.
void create_effect(std::function<void()> fn);

// A render tracker for the component layer: `track` runs a render and subscribes it to what it
// reads; when one of those changes, `on_dirty` is called in phase 3 of the flush, just before the
// render hook. Disposed with its scope or with `reset`.
class RenderTracker {
 public:
  RenderTracker() = default;
  explicit RenderTracker(std::function<void()> on_dirty);

  // Once disposed, runs `f` untracked.
  template <class F>
  decltype(auto) track(F&& f) {
    if (node_->disposed) return untracked(std::forward<F>(f));
    node_->dirty = false;
    node_->rt.forget(*node_);
    node_->clear_sources();
    return node_->rt.run_as(node_.get(), nullptr, std::forward<F>(f));
  }
  void reset();
  explicit operator bool() const { return node_ != nullptr; }

 private:
  template <class F>
  static decltype(auto) untracked(F&& f) {
    if (Runtime* rt = Runtime::current_or_null())
      return rt->run_as(nullptr, nullptr, std::forward<F>(f));
    return std::forward<F>(f)();
  }
  std::shared_ptr<detail::RenderNode> node_;
};

// Context values, found by type, nearest scope first.
template <class T>
void provide_context(T value) {
  Runtime::current().scope().provide(std::move(value));
}
template <class T>
T* find_context() {
  return Runtime::current().scope().template find<T>();
}
// A missing value is a programming error.
template <class T>
T& use_context() {
  T* found = find_context<T>();
  if (found == nullptr) detail::programming_error("missing context value");
  return *found;
}

// Hook slots of one component instance, kept in call order. A render must call the same hooks in
// the same order as the first one; a difference is a programming error (checked in debug builds).
class Hooks {
 public:
  // Brackets one render of the instance; makes these hooks current.
  void begin_render();
  void end_render();
  bool first_render() const { return first_; }

  // The slot at the cursor: made by `init()` on the first render, handed back afterwards.
  template <class T, class Init>
  T& use(Init&& init) {
    if (first_) {
      slots_.push_back(Slot{std::type_index(typeid(T)), std::make_shared<T>(init())});
    }
    KQ_REACTIVE_DEBUG_CHECK(cursor_ < slots_.size(), "hooks called in a different order");
    Slot& slot = slots_[cursor_++];
    KQ_REACTIVE_DEBUG_CHECK(slot.type == std::type_index(typeid(T)),
                            "hooks called in a different order");
    return *static_cast<T*>(slot.value.get());
  }

  // The hooks of the instance being rendered; a programming error outside a render.
  static Hooks& current();

 private:
  struct Slot {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::vector<Slot> slots_;
  size_t cursor_ = 0;
  bool first_ = true;
  Hooks* previous_ = nullptr;
};

// Hooks for component bodies.
template <class T>
Signal<T> use_signal(T initial) {
  return Hooks::current().use<Signal<T>>([&] { return Signal<T>(std::move(initial)); });
}
template <class F>
auto use_memo(F fn) {
  using T = std::invoke_result_t<F&>;
  return Hooks::current().use<Memo<T>>([&] { return Memo<T>(std::move(fn)); });
}
// Creates the effect on the first render only.
void use_effect(std::function<void()> fn);
// Runs `f` on the first render only.
template <class F>
void use_once(F&& f) {
  bool& done = Hooks::current().use<bool>([] { return false; });
  if (!done) {
    done = true;
    std::forward<F>(f)();
  }
}

}  // namespace kq_runtime::reactive
