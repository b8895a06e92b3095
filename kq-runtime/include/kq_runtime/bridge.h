// The bridge from another thread's completion to a task on the executor: a libcurl or Asio
// callback completes a `Completer` on its own thread; the task awaiting the matching `Completion`
// resumes on the executor's thread in a coming turn.
//
//   auto [done, result] = completion<Response>();
//   start_transfer(..., [done](Response r) { done.complete(std::move(r)); });
//   std::optional<Response> r = co_await std::move(result);  // none: the completer was dropped
//
// A completer dropped without completing (the transfer was torn down) completes with none, so
// no task waits for ever. Only the first `complete` counts.
#pragma once

#include <kq_runtime/executor.h>

#include <cassert>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kq_runtime::bridge {

namespace detail {

template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;
  bool done = false;
  std::coroutine_handle<> waiter;
  executor::Remote remote;
  executor::Liveness alive;

  // Any thread.
  void finish(std::optional<T> v) {
    std::coroutine_handle<> h;
    executor::Remote r;
    executor::Liveness a;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      value = std::move(v);
      h = std::exchange(waiter, {});
      r = remote;
      a = std::move(alive);
    }
    if (h) r.post_resume(h, std::move(a));
  }
};

// Shared by the copies of one completer; the last copy to go abandons an unfinished slot.
template <class T>
struct Guard {
  explicit Guard(std::shared_ptr<Slot<T>> s) : slot(std::move(s)) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() { slot->finish(std::nullopt); }
  std::shared_ptr<Slot<T>> slot;
};

}  // namespace detail

template <class T>
class Completion;

// Copyable; any thread.
template <class T>
class Completer {
 public:
  void complete(T value) const { guard_->slot->finish(std::move(value)); }

 private:
  template <class U>
  friend std::pair<Completer<U>, Completion<U>> completion();
  explicit Completer(std::shared_ptr<detail::Slot<T>> slot)
      : guard_(std::make_shared<detail::Guard<T>>(std::move(slot))) {}
  std::shared_ptr<detail::Guard<T>> guard_;
};

// Awaited once, by one task on the executor thread.
template <class T>
class Completion {
 public:
  Completion(Completion&&) noexcept = default;
  Completion& operator=(Completion&&) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    // A frame destroyed while waiting: a late completion must not resume it.
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->waiter = {};
  }

  bool await_ready() {
    std::lock_guard lock(slot_->mutex);
    return slot_->done;
  }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    auto* ex = executor::Executor::current();
    assert(ex != nullptr);
    std::lock_guard lock(slot_->mutex);
    if (slot_->done) return false;
    slot_->waiter = awaiting;
    slot_->remote = ex->remote();
    slot_->alive = executor::liveness_of(awaiting);
    return true;
  }
  std::optional<T> await_resume() {
    std::lock_guard lock(slot_->mutex);
    return std::move(slot_->value);
  }

 private:
  template <class U>
  friend std::pair<Completer<U>, Completion<U>> completion();
  explicit Completion(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<Completer<T>, Completion<T>> completion() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Completer<T>(slot), Completion<T>(slot)};
}

}  // namespace kq_runtime::bridge
