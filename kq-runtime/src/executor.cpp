/*
 * Drives coroutines, callbacks and timers on one thread, in turns. Other threads hand in work
 * through a mutex-guarded inbox; the queue, timers and frames have no lock and belong to the owner
 * thread. A turn takes the inbox, fires due timers, drains the ready queue, calls the end-of-turn
 * hook if it was requested, and last destroys the frames that finished. `run` repeats turns and
 * sleeps on the inbox between them until it is stopped.
 */
#include <kq_runtime/blocking.h>
#include <kq_runtime/executor.h>

#include <cassert>
#include <condition_variable>
#include <mutex>

namespace kq_runtime::executor {

namespace detail {

// Held by a shared pointer so that it can outlive the executor; `closed` then turns late posts
// away.
struct Inbox {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stop = false;
  bool closed = false;  // the executor is gone: jobs are dropped
  // Shared so a poster can call it outside the lock while the executor replaces or drops it.
  std::shared_ptr<const std::function<void()>> wake_hook;

  bool push(std::function<void()> job) {
    std::shared_ptr<const std::function<void()>> hook;
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      jobs.push_back(std::move(job));
      hook = wake_hook;
    }
    wake.notify_one();
    // Called without the lock, so the hook may itself post or replace the hook.
    if (hook) (*hook)();
    return true;
  }
};

}  // namespace detail

namespace {
thread_local Executor* t_current = nullptr;

// Restores the previous executor instead of null, so a turn of one executor may run inside a turn
// of another on the same thread.
struct CurrentGuard {
  explicit CurrentGuard(Executor* e) : previous(t_current) { t_current = e; }
  ~CurrentGuard() { t_current = previous; }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;
  Executor* previous;
};
}  // namespace

bool Remote::post(std::function<void()> job) const {
  return inbox_ && inbox_->push(std::move(job));
}

namespace {
// The liveness flag is read when the job runs, not when it is queued, so a frame destroyed in
// between is skipped. Without a flag the resumption is unconditional, and the caller must keep the
// frame alive until then.
std::function<void()> resumption(std::coroutine_handle<> handle, Liveness alive) {
  if (!alive) return [handle] { handle.resume(); };
  return [handle, alive = std::move(alive)] {
    if (*alive) handle.resume();
  };
}
}  // namespace

bool Remote::post_resume(std::coroutine_handle<> handle, Liveness alive) const {
  return post(resumption(handle, std::move(alive)));
}

Executor::Executor(clock::Clock& clock)
    : clock_(clock),
      manual_(dynamic_cast<clock::ManualClock*>(&clock)),
      inbox_(std::make_shared<detail::Inbox>()),
      previous_current_(t_current),
      owner_(std::this_thread::get_id()) {
  // Makes the executor current outside turns too, until it is destroyed.
  t_current = this;
}

Executor::~Executor() {
  {
    CurrentGuard guard(this);
    // Destroying a frame can close channels or drop completions, which post to the inbox;
    // nothing posted from here on runs.
    {
      std::lock_guard lock(inbox_->mutex);
      inbox_->closed = true;
    }
    // Destructors in a frame may change `frames_`, so no iterator is kept across `destroy`, and
    // the entry is erased beforehand. Frames go before the timers and the ready queue, so whatever
    // their destructors add there is dropped by the clears below.
    while (!frames_.empty()) {
      auto it = frames_.begin();
      auto frame = std::coroutine_handle<>::from_address(*it);
      frames_.erase(it);
      frame.destroy();
    }
    for (auto frame : retired_) frame.destroy();
    retired_.clear();
    // Joins the pool's threads, so this waits for running jobs; the closed inbox refuses what they
    // still post.
    pool_.reset();
    timers_.clear();
    ready_.clear();
    std::lock_guard lock(inbox_->mutex);
    inbox_->jobs.clear();
    inbox_->wake_hook = nullptr;
  }
  if (t_current == this) t_current = previous_current_;
}

Executor* Executor::current() {
  return t_current;
}

void Executor::post(std::function<void()> job) const {
  inbox_->push(std::move(job));
}

void Executor::post_resume(std::coroutine_handle<> handle, Liveness alive) const {
  inbox_->push(resumption(handle, std::move(alive)));
}

// The flag stays set until `run` consumes it, so a stop that comes before `run` still ends it,
// after the pending work has been done.
void Executor::stop() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(inbox_->mutex);
    inbox_->stop = true;
    hook = inbox_->wake_hook;
  }
  inbox_->wake.notify_one();
  if (hook) (*hook)();
}

void Executor::set_wake_hook(std::function<void()> hook) {
  auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard lock(inbox_->mutex);
  inbox_->wake_hook = std::move(shared);
}

void Executor::schedule(std::coroutine_handle<> handle, Liveness alive) {
  assert(std::this_thread::get_id() == owner_);
  ready_.push_back(resumption(handle, std::move(alive)));
}

// Puts the resumption ahead of all queued work: with A and B waiting, P makes the order P, A, B.
// Two calls in a row therefore run in reverse order.
void Executor::schedule_next(std::coroutine_handle<> handle, Liveness alive) {
  assert(std::this_thread::get_id() == owner_);
  ready_.push_front(resumption(handle, std::move(alive)));
}

void Executor::defer(std::function<void()> job) {
  assert(std::this_thread::get_id() == owner_);
  ready_.push_back(std::move(job));
}

TimerId Executor::add_timer(SteadyTime deadline, std::function<void()> fire) {
  assert(std::this_thread::get_id() == owner_);
  // The sequence number keeps timers with equal deadlines apart and lets `fire_due_timers`
  // recognise those added during its own loop.
  TimerId id{deadline, ++timer_seq_};
  timers_.emplace(id, std::move(fire));
  return id;
}

void Executor::cancel_timer(TimerId id) {
  timers_.erase(id);
}

void Executor::set_end_of_turn_hook(std::function<void()> hook) {
  end_of_turn_ = std::move(hook);
}

void Executor::request_end_of_turn() {
  end_of_turn_requested_ = true;
}

void Executor::adopt(std::coroutine_handle<> frame) {
  frames_.insert(frame.address());
}

void Executor::retire(std::coroutine_handle<> frame) {
  // The frame is suspended at its final point inside a resume call: destroy it after the turn.
  frames_.erase(frame.address());
  retired_.push_back(frame);
}

void Executor::cancel(std::coroutine_handle<> frame, Liveness alive) {
  defer([this, frame, alive = std::move(alive)] {
    // Needs both checks: the address alone could by now belong to a newer frame, and the flag
    // alone does not show that this executor still owns the frame. An empty flag cancels nothing.
    if (alive && *alive && frames_.erase(frame.address()) != 0) frame.destroy();
  });
}

blocking::Pool& Executor::blocking_pool() {
  if (!pool_) pool_ = std::make_unique<blocking::Pool>();
  return *pool_;
}

bool Executor::ready_now() const {
  if (!ready_.empty() || end_of_turn_requested_) return true;
  if (!timers_.empty() && timers_.begin()->first.deadline <= now()) return true;
  std::lock_guard lock(inbox_->mutex);
  return !inbox_->jobs.empty();
}

std::optional<SteadyTime> Executor::next_deadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.deadline;
}

void Executor::take_inbox() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(inbox_->mutex);
    // Swapping keeps the lock short. Jobs posted after this point wait for the next turn.
    jobs.swap(inbox_->jobs);
  }
  for (auto& job : jobs) ready_.push_back(std::move(job));
}

void Executor::fire_due_timers() {
  const SteadyTime at = now();
  // Only timers due when the turn starts: a timer added by a firing one waits for the next turn.
  const uint64_t last_seq = timer_seq_;
  while (!timers_.empty()) {
    auto it = timers_.begin();
    if (it->first.deadline > at) break;
    if (it->first.seq > last_seq) break;
    // The callback is moved out and its entry erased before the call, because it may add or cancel
    // timers.
    auto fire = std::move(it->second);
    timers_.erase(it);
    fire();
  }
}

void Executor::run_once() {
  assert(std::this_thread::get_id() == owner_);
  assert(!in_turn_ && "run_once() called from inside a turn");
  in_turn_ = true;
  CurrentGuard guard(this);
  take_inbox();
  fire_due_timers();
  // Work queued by these jobs still belongs to this turn, so the turn ends only when the queue is
  // empty.
  while (!ready_.empty()) {
    auto job = std::move(ready_.front());
    ready_.pop_front();
    job();
  }
  if (end_of_turn_requested_) {
    // Cleared before the call, so a request made inside the hook brings another turn.
    end_of_turn_requested_ = false;
    if (end_of_turn_) end_of_turn_();
  }
  // No resume call of these frames is on the stack any more, so they can be destroyed.
  for (auto frame : retired_) frame.destroy();
  retired_.clear();
  in_turn_ = false;
}

void Executor::run_until_idle() {
  while (ready_now()) run_once();
}

void Executor::advance(Duration by) {
  assert(manual_ != nullptr && "advance() needs a ManualClock");
  if (manual_ == nullptr) return;
  const SteadyTime target = now() + by;
  run_until_idle();
  // Stops at each deadline on the way so that callbacks see their own time. From 0 s with timers
  // at 2 s and 5 s, `advance(3s)` runs turns at 2 s, ends at 3 s and leaves the second timer. A
  // timer added at 2 s for 2.5 s also fires in this call.
  for (;;) {
    auto next = next_deadline();
    if (!next || *next > target) break;
    manual_->advance_to(*next);
    run_until_idle();
  }
  manual_->advance_to(target);
  run_until_idle();
}

void Executor::run() {
  assert(std::this_thread::get_id() == owner_);
  for (;;) {
    run_until_idle();
    std::unique_lock lock(inbox_->mutex);
    if (inbox_->stop) break;
    // Catches a job posted between the last turn and taking the lock.
    if (!inbox_->jobs.empty()) continue;
    auto has_work = [&] { return inbox_->stop || !inbox_->jobs.empty(); };
    auto deadline = next_deadline();
    // Waiting does not move a manual clock, so its deadlines are no reason to wake; a post or a
    // stop is.
    if (deadline && manual_ == nullptr) {
      inbox_->wake.wait_until(lock, *deadline, has_work);
    } else {
      inbox_->wake.wait(lock, has_work);
    }
    if (inbox_->stop) break;
  }
  std::lock_guard lock(inbox_->mutex);
  // Lets `run` be called again after a stop.
  inbox_->stop = false;
}

}  // namespace kq_runtime::executor
