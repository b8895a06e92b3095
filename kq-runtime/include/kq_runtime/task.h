// Coroutine tasks on the executor: `Task<T>` is a lazy coroutine that starts when awaited (or
// spawned) and hands its value, or the exception it ended with, to its awaiter.
//
//   Task<int> answer() { co_await sleep_for(1s); co_return 42; }
//   Task<void> main_task() { int v = co_await answer(); ... }
//   spawn(executor, main_task());      // detached: the executor owns the frame
//
// Everything here runs on the executor's thread. Resumption never nests: a child that completes
// after suspending resumes its awaiter through the executor's ready queue (no symmetric transfer,
// whose tail calls gcc 12 does not guarantee in unoptimised and sanitizer builds), and a child that
// completes without suspending lets its awaiter continue at once.
#pragma once

#include <kq_runtime/executor.h>

#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kq_runtime::task {

template <class T>
class Task;

namespace detail {

struct PromiseBase : executor::Resumable {
  std::coroutine_handle<> continuation;
  executor::Liveness continuation_alive;
  executor::Executor* owner = nullptr;  // set for a detached (spawned) task
  bool starting = false;                // inside the awaiter's first resume call
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

// Defined in task.cpp: logs a spawned task's escaped exception.
void report_detached_failure(const std::exception_ptr& error) noexcept;

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> self) noexcept {
    PromiseBase& p = self.promise();
    if (p.owner != nullptr) {
      if (p.error) report_detached_failure(p.error);
      p.owner->retire(self);
      return;
    }
    if (p.starting) return;  // the awaiter's await_suspend sees done() and continues itself
    if (p.continuation) {
      auto* ex = executor::Executor::current();
      ex->schedule_next(p.continuation, std::move(p.continuation_alive));
    }
  }
  void await_resume() const noexcept {}
};

// Awaiting a task: starts it and suspends the awaiter unless the task ended in that first run.
template <class Promise>
struct AwaiterBase {
  std::coroutine_handle<Promise> handle;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    PromiseBase& p = handle.promise();
    p.continuation = awaiting;
    p.continuation_alive = executor::liveness_of(awaiting);
    p.starting = true;
    handle.resume();
    p.starting = false;
    return !handle.done();
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase {
    std::variant<std::monostate, T> value;
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    detail::FinalAwaiter final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& v) {
      value.template emplace<1>(std::forward<U>(v));
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { reset(); }

  struct Awaiter : detail::AwaiterBase<promise_type> {
    T await_resume() {
      auto& p = this->handle.promise();
      if (p.error) std::rethrow_exception(p.error);
      return std::get<1>(std::move(p.value));
    }
  };

  Awaiter operator co_await() && noexcept {
    assert(handle_ && !handle_.done());
    return Awaiter{{handle_}};
  }

  // Gives the frame away (spawn, race).
  std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : detail::PromiseBase {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    detail::FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { reset(); }

  struct Awaiter : detail::AwaiterBase<promise_type> {
    void await_resume() {
      if (this->handle.promise().error) std::rethrow_exception(this->handle.promise().error);
    }
  };

  Awaiter operator co_await() && noexcept {
    assert(handle_ && !handle_.done());
    return Awaiter{{handle_}};
  }

  std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

// A spawned task, for whoever may have to stop it.
class Spawned {
 public:
  Spawned() = default;
  // Drops the task if it is still running (in a job of its own, never while it runs).
  void cancel() const;
  bool running() const { return alive_ && *alive_; }

 private:
  friend Spawned spawn(executor::Executor& executor, Task<void> task);
  executor::Executor* executor_ = nullptr;
  std::coroutine_handle<> frame_;
  executor::Liveness alive_;
};

// Starts `task` detached: the executor owns its frame until it ends (or the executor is
// destroyed). It starts in the executor's current turn or, outside a turn, in the next one. An
// exception that escapes it is logged at ERROR and ends only that task.
Spawned spawn(executor::Executor& executor, Task<void> task);

// Awaitable: resumes the awaiting task in the first turn at or after the deadline on the
// executor's clock. A zero or past deadline still yields to the next turn.
class Sleep {
 public:
  explicit Sleep(executor::SteadyTime deadline) : deadline_(deadline) {}
  Sleep(const Sleep&) = delete;
  Sleep& operator=(const Sleep&) = delete;
  ~Sleep();

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    suspend(awaiting, executor::liveness_of(awaiting));
  }
  void await_resume() noexcept { executor_ = nullptr; }

 private:
  void suspend(std::coroutine_handle<> awaiting, executor::Liveness alive);

  executor::SteadyTime deadline_;
  executor::Executor* executor_ = nullptr;
  executor::TimerId timer_{};
};

Sleep sleep_until(executor::SteadyTime deadline);
// Relative to the current executor's clock.
Sleep sleep_for(executor::Duration duration);

// What a task of T gives in a race: T, or std::monostate for void.
template <class T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

// Shared by a race and its two sides; owns the sides' frames.
struct RaceState {
  RaceState() = default;
  RaceState(const RaceState&) = delete;
  RaceState& operator=(const RaceState&) = delete;
  ~RaceState() {
    for (auto& side : sides) {
      if (side) side.destroy();
    }
  }

  // Called by the side that finishes first: the other side is dropped on the spot (its frame and
  // everything it awaited: timers are cancelled, waits unregistered, queued resumptions skipped),
  // so it never goes on to consume anything, and the race resumes.
  void decide(int winner) {
    decided = true;
    auto& loser = sides[1 - winner];
    if (loser) {
      loser.destroy();
      loser = {};
    }
    if (!starting) executor::Executor::current()->schedule_next(parent, parent_alive);
  }

  std::coroutine_handle<> sides[2];
  std::coroutine_handle<> parent;
  executor::Liveness parent_alive;
  bool starting = false;
  bool decided = false;
  std::exception_ptr error;
};

template <size_t I, class Out, class T>
Task<void> race_side(Task<T> task, RaceState& state, std::optional<Out>& out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      if (!state.decided) {
        out.emplace(std::in_place_index<I>);
        state.decide(I);
      }
    } else {
      T value = co_await std::move(task);
      if (!state.decided) {
        out.emplace(std::in_place_index<I>, std::move(value));
        state.decide(I);
      }
    }
  } catch (...) {
    if (!state.decided) {
      state.error = std::current_exception();
      state.decide(I);
    }
  }
}

struct RaceStart {
  RaceState& state;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    state.parent = awaiting;
    state.parent_alive = executor::liveness_of(awaiting);
    state.starting = true;
    for (int i = 0; i < 2 && !state.decided; ++i) {
      if (state.sides[i]) state.sides[i].resume();
    }
    state.starting = false;
    return !state.decided;
  }
  void await_resume() const noexcept {}
};

}  // namespace detail

// Runs two tasks at once and gives the value of the first to finish (index 0 or 1 of the
// variant); the other is dropped on the spot. An exception of the first to finish is rethrown.
// The first is started first; when both are ready in the same turn, either may win.
//
// A side that consumes something (a channel receive) must finish as soon as it has it: a side
// that has taken a value wins at once, since a finished task's awaiter runs next, before any other
// queued work; a loser is dropped before it can take anything, and what it waited for stays
// where it was (the value stays in the channel).
template <class A, class B>
Task<std::variant<RaceValue<A>, RaceValue<B>>> race(Task<A> a, Task<B> b) {
  using Out = std::variant<RaceValue<A>, RaceValue<B>>;
  detail::RaceState state;
  std::optional<Out> out;
  state.sides[0] = detail::race_side<0, Out>(std::move(a), state, out).release();
  state.sides[1] = detail::race_side<1, Out>(std::move(b), state, out).release();
  co_await detail::RaceStart{state};
  if (state.error) std::rethrow_exception(state.error);
  co_return std::move(*out);
}

}  // namespace kq_runtime::task
