// Unbounded channels: many senders, one receiver.
//
//   auto [tx, rx] = channel<PollCmd>();
//   tx.send(PollCmd::Now);                        // any thread, never blocks
//   while (auto cmd = co_await rx.recv()) ...     // none once every sender is gone
//   auto got = co_await rx.recv_until(deadline);  // a value, Timeout or Closed
//
// `Sender` is copyable and usable from any thread; a send after the receiver is gone is dropped
// without a report. The receiver belongs to one task on the executor thread; it sees "closed" only
// once the queue is empty and the last sender is gone, so nothing sent is lost to a close.
#pragma once

#include <kq_runtime/executor.h>

#include <cassert>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace kq_runtime::channel {

struct Timeout {
  bool operator==(const Timeout&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};

template <class T>
using Received = std::variant<T, Timeout, Closed>;

namespace detail {

struct Waiter {
  std::coroutine_handle<> handle;
  executor::Remote remote;
  executor::Liveness alive;
};

template <class T>
struct State {
  std::mutex mutex;
  std::deque<T> queue;
  size_t senders = 0;
  bool receiver_alive = true;
  Waiter* waiter = nullptr;

  // Under the lock: takes the waiting receiver, if any, so exactly one party resumes it.
  Waiter* claim_waiter() { return std::exchange(waiter, nullptr); }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { drop(); }

  // Any thread. Never blocks; dropped silently when the receiver is gone.
  void send(T value) const {
    assert(state_ && "send on a moved-from sender");
    detail::Waiter woken;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return;
      state_->queue.push_back(std::move(value));
      if (auto* w = state_->claim_waiter()) woken = *w;
    }
    if (woken.handle) woken.remote.post_resume(woken.handle, std::move(woken.alive));
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) { add(); }

  void add() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void drop() {
    if (!state_) return;
    detail::Waiter woken;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders != 0) return;
      if (auto* w = state_->claim_waiter()) woken = *w;
    }
    if (woken.handle) woken.remote.post_resume(woken.handle, std::move(woken.alive));
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  class Recv {
   public:
    // Shares the channel's state: an awaiter may outlive both its receiver and the last sender.
    Recv(std::shared_ptr<detail::State<T>> state, std::optional<executor::SteadyTime> deadline)
        : state_(std::move(state)), deadline_(deadline) {}
    Recv(const Recv&) = delete;
    Recv& operator=(const Recv&) = delete;
    ~Recv() { unregister(); }

    bool await_ready() { return ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
      return suspend(awaiting, executor::liveness_of(awaiting));
    }
    bool suspend(std::coroutine_handle<> awaiting, executor::Liveness alive) {
      auto* ex = executor::Executor::current();
      assert(ex != nullptr);
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty() || state_->senders == 0) return false;
        assert(state_->waiter == nullptr && "a channel has one receiving task");
        waiter_ = detail::Waiter{awaiting, ex->remote(), alive};
        state_->waiter = &waiter_;
      }
      if (deadline_) {
        executor_ = ex;
        // Runs only while this awaiter exists: its destructor cancels the timer.
        timer_ = ex->add_timer(*deadline_, [this, ex, awaiting] {
          timer_armed_ = false;
          bool mine = false;
          {
            std::lock_guard lock(state_->mutex);
            if (state_->waiter == &waiter_) {
              state_->waiter = nullptr;
              mine = true;
            }
          }
          // Otherwise a sender has claimed the wait and its resume is on the way.
          if (mine) ex->schedule(awaiting, waiter_.alive);
        });
        timer_armed_ = true;
      }
      return true;
    }
    Received<T> await_resume() {
      if (timer_armed_) {
        executor_->cancel_timer(timer_);
        timer_armed_ = false;
      }
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty()) {
        Received<T> out(std::in_place_index<0>, std::move(state_->queue.front()));
        state_->queue.pop_front();
        return out;
      }
      if (state_->senders == 0) return Closed{};
      return Timeout{};
    }

   private:
    bool ready() {
      std::lock_guard lock(state_->mutex);
      return !state_->queue.empty() || state_->senders == 0;
    }
    void unregister() {
      if (timer_armed_) executor_->cancel_timer(timer_);
      std::lock_guard lock(state_->mutex);
      if (state_->waiter == &waiter_) state_->waiter = nullptr;
    }

    std::shared_ptr<detail::State<T>> state_;
    std::optional<executor::SteadyTime> deadline_;
    detail::Waiter waiter_;
    executor::Executor* executor_ = nullptr;
    executor::TimerId timer_{};
    bool timer_armed_ = false;
  };

  struct Plain {
    Recv inner;
    bool await_ready() { return inner.await_ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
      return inner.await_suspend(h);
    }
    std::optional<T> await_resume() {
      auto got = inner.await_resume();
      if (auto* v = std::get_if<0>(&got)) return std::move(*v);
      return std::nullopt;
    }
  };

  // The next value, or none once the channel is closed and drained.
  Plain recv() { return Plain{Recv(state_, std::nullopt)}; }

  // The next value, or Timeout when the deadline (on the executor's clock) passes first, or
  // Closed. A value already queued wins over a passed deadline.
  Recv recv_until(executor::SteadyTime deadline) { return Recv(state_, deadline); }

  // A value already queued, without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kq_runtime::channel
