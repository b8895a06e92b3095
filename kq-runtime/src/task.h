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
#include <utility>
#include <variant>

namespace kq_runtime::task {

template <class T>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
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
    if (p.continuation) executor::Executor::current()->schedule(p.continuation);
  }
  void await_resume() const noexcept {}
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

  auto operator co_await() && noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        auto& p = handle.promise();
        p.continuation = awaiting;
        p.starting = true;
        handle.resume();
        p.starting = false;
        return !handle.done();
      }
      T await_resume() {
        auto& p = handle.promise();
        if (p.error) std::rethrow_exception(p.error);
        return std::get<1>(std::move(p.value));
      }
    };
    assert(handle_ && !handle_.done());
    return Awaiter{handle_};
  }

  // Gives the frame away (spawn).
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

  auto operator co_await() && noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        auto& p = handle.promise();
        p.continuation = awaiting;
        p.starting = true;
        handle.resume();
        p.starting = false;
        return !handle.done();
      }
      void await_resume() {
        if (handle.promise().error) std::rethrow_exception(handle.promise().error);
      }
    };
    assert(handle_ && !handle_.done());
    return Awaiter{handle_};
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

// Starts `task` detached: the executor owns its frame until it ends (or the executor is
// destroyed). It starts in the executor's current turn or, outside a turn, in the next one. An
// exception that escapes it is logged at ERROR and ends only that task.
void spawn(executor::Executor& executor, Task<void> task);

// Awaitable: resumes the awaiting task in the first turn at or after the deadline on the
// executor's clock. A zero or past deadline still yields to the next turn.
class Sleep {
 public:
  explicit Sleep(executor::SteadyTime deadline) : deadline_(deadline) {}
  Sleep(const Sleep&) = delete;
  Sleep& operator=(const Sleep&) = delete;
  ~Sleep();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting);
  void await_resume() noexcept { executor_ = nullptr; }

 private:
  executor::SteadyTime deadline_;
  executor::Executor* executor_ = nullptr;
  executor::TimerId timer_{};
};

Sleep sleep_until(executor::SteadyTime deadline);
// Relative to the current executor's clock.
Sleep sleep_for(executor::Duration duration);

}  // namespace kq_runtime::task
