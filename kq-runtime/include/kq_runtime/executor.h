// The main thread's executor: a ready queue of work, timers on the injected clock's steady time,
// and a thread-safe inbox through which other threads hand work back to the main thread.
//
// Thread: an executor belongs to the thread that runs its turns (the main thread); everything but
// `post`, `post_resume`, `stop` and `Remote` is called on that thread only. It owns the coroutine
// frames spawned on it, its timers and its blocking pool, and lives as long as the code that drives
// it (headless: `run()` in main; with GTK: a GLib source that calls `run_once()`).
//
// A turn (`run_once`) takes what other threads posted, fires the timers that are due, runs the
// ready queue until it is empty, and then calls the end-of-turn hook when someone asked for it
// (the reactive core flushes its notifications there). Work made ready by the hook runs in the
// next turn. `run()` loops over turns and sleeps on a condition variable while nothing is ready: an
// idle executor costs no CPU. A driver from outside (a GLib source) uses `ready_now()`,
// `next_deadline()` and the wake hook to do the same without polling.
#pragma once

#include <kq_runtime/clock.h>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kq_runtime::blocking {
class Pool;
}

namespace kq_runtime::executor {

using clock::Duration;
using clock::SteadyTime;

namespace detail {
struct Inbox;
}

// Whether a coroutine frame still exists. A resumption queued for a frame checks it first, so a
// frame destroyed in between (a task that lost a race and was dropped) is never resumed.
using Liveness = std::shared_ptr<const bool>;

// Base of the promise types of this runtime's coroutines: gives each frame its liveness flag.
struct Resumable {
  Resumable() = default;
  Resumable(const Resumable&) = delete;
  Resumable& operator=(const Resumable&) = delete;
  ~Resumable() { *alive = false; }
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The frame's liveness when its promise is a Resumable; none (unguarded) otherwise.
template <class P>
Liveness liveness_of(std::coroutine_handle<P> handle) {
  if constexpr (std::is_base_of_v<Resumable, P>) {
    return handle.promise().alive;
  } else {
    return nullptr;
  }
}

// A handle on an executor's inbox for other threads. It outlives the executor: posting after the
// executor is gone drops the job, so a late network completion never touches freed memory.
class Remote {
 public:
  Remote() = default;
  // Any thread. Runs `job` on the executor's thread in a coming turn, in posting order. Returns
  // false, dropping the job, when the executor no longer exists.
  bool post(std::function<void()> job) const;
  // Resumes the frame unless `alive` says it has been destroyed meanwhile.
  bool post_resume(std::coroutine_handle<> handle, Liveness alive = nullptr) const;
  explicit operator bool() const { return inbox_ != nullptr; }

 private:
  friend class Executor;
  explicit Remote(std::shared_ptr<detail::Inbox> inbox) : inbox_(std::move(inbox)) {}
  std::shared_ptr<detail::Inbox> inbox_;
};

struct TimerId {
  SteadyTime deadline{};
  uint64_t seq = 0;
  auto operator<=>(const TimerId&) const = default;
};

class Executor {
 public:
  explicit Executor(clock::Clock& clock = clock::real_clock());
  // Destroys the tasks still suspended on it (their destructors run on this thread), then joins
  // the blocking pool and drops what was posted but never run.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The executor whose turn runs on this thread right now, or the one most recently created on
  // this thread and still alive; nullptr when there is none.
  static Executor* current();

  clock::Clock& clock() const { return clock_; }
  SteadyTime now() const { return clock_.steady_now(); }
  Remote remote() const { return Remote(inbox_); }

  // --- any thread ---
  void post(std::function<void()> job) const;
  void post_resume(std::coroutine_handle<> handle, Liveness alive = nullptr) const;
  // Makes `run()` return after its current turn; for an outside driver it only wakes it.
  void stop();
  // Called from whichever thread posts (and from `stop`), after the work is queued, so an outside
  // loop blocked in poll() wakes up (a GLib source calls g_main_context_wakeup here). It must be
  // cheap and thread-safe.
  void set_wake_hook(std::function<void()> hook);

  // --- executor thread ---
  // Queues work for the current or, outside a turn, the next turn. No lock.
  // Skipped when `alive` says the frame has been destroyed by the time its turn comes.
  void schedule(std::coroutine_handle<> handle, Liveness alive = nullptr);
  // Ahead of everything else queued: the continuation of a task that just finished runs right
  // after it, as if the finishing task had resumed it directly (without nesting stacks), so work
  // queued meanwhile cannot overtake it.
  void schedule_next(std::coroutine_handle<> handle, Liveness alive = nullptr);
  void defer(std::function<void()> job);
  // Calls `fire` in the first turn that starts at or after `deadline`; timers fire in deadline
  // order, equal deadlines in creation order.
  TimerId add_timer(SteadyTime deadline, std::function<void()> fire);
  // Cancelling a timer that fired or was cancelled already does nothing.
  void cancel_timer(TimerId id);

  // The hook the end of a turn calls when `request_end_of_turn()` was called since the last call.
  void set_end_of_turn_hook(std::function<void()> hook);
  void request_end_of_turn();

  // Ownership of detached coroutine frames (task::spawn): adopted frames are destroyed when they
  // finish (`retire`) or with the executor.
  void adopt(std::coroutine_handle<> frame);
  void retire(std::coroutine_handle<> frame);
  // Drops an adopted frame that has not finished, in a job of its own (so never while it runs):
  // its waits are cancelled and its queued resumptions skipped.
  void cancel(std::coroutine_handle<> frame, Liveness alive);

  blocking::Pool& blocking_pool();

  // Whether a turn now would run something: ready work, posted work, a due timer, or a requested
  // end of turn.
  bool ready_now() const;
  // The earliest timer's deadline, if any.
  std::optional<SteadyTime> next_deadline() const;
  // One turn; never blocks. Not re-entrant: work run by a turn must not start another.
  void run_once();
  // Turns until nothing is ready now (time does not move).
  void run_until_idle();
  // Manual clock only: moves time forward by `by`, stopping at each timer's deadline in order and
  // running everything that becomes ready, so work happens at the times it would in real life.
  void advance(Duration by);
  // Turns until `stop()`, sleeping while there is nothing to do. With a manual clock it sleeps
  // until something is posted (time never passes by itself).
  void run();

 private:
  void take_inbox();
  void fire_due_timers();

  clock::Clock& clock_;
  clock::ManualClock* manual_;
  std::shared_ptr<detail::Inbox> inbox_;
  std::deque<std::function<void()>> ready_;
  std::map<TimerId, std::function<void()>> timers_;
  uint64_t timer_seq_ = 0;
  std::function<void()> end_of_turn_;
  bool end_of_turn_requested_ = false;
  bool in_turn_ = false;
  std::unordered_set<void*> frames_;
  std::vector<std::coroutine_handle<>> retired_;
  std::unique_ptr<blocking::Pool> pool_;
  Executor* previous_current_;
  std::thread::id owner_;
};

}  // namespace kq_runtime::executor
