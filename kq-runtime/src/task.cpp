/*
 * Hands coroutine frames and timers to the executor. Spawning gives it a detached task's frame and
 * queues the first resume; sleeping parks a coroutine behind a timer whose callback only queues it
 * again. Sleeping needs a current executor.
 */
#include <kq_log/log.h>
#include <kq_runtime/task.h>

#include <stdexcept>

namespace kq_runtime::task {

namespace detail {

void report_detached_failure(const std::exception_ptr& error) noexcept {
  // Stays as it is when the thrown object is not a std::exception: after throw 7, this text is
  // logged.
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  KQ_LOG_ERROR("kq_runtime::task", "spawned task failed", kq_log::display("error", what));
}

}  // namespace detail

Spawned spawn(executor::Executor& executor, Task<void> task) {
  Spawned spawned;
  auto handle = task.release();
  // A moved-from task has no frame, so the caller gets an empty Spawned.
  if (!handle) return spawned;
  handle.promise().owner = &executor;
  // release() has already emptied the Task, so its destructor cannot destroy the frame adopted
  // here.
  executor.adopt(handle);
  executor.schedule(handle, handle.promise().alive);
  spawned.executor_ = &executor;
  spawned.frame_ = handle;
  spawned.alive_ = handle.promise().alive;
  return spawned;
}

void Spawned::cancel() const {
  if (running()) executor_->cancel(frame_, alive_);
}

Sleep::~Sleep() {
  // A frame destroyed while sleeping (its executor is shutting down) leaves no timer behind.
  if (executor_ != nullptr) executor_->cancel_timer(timer_);
}

void Sleep::suspend(std::coroutine_handle<> awaiting, executor::Liveness alive) {
  executor_ = executor::Executor::current();
  assert(executor_ != nullptr);
  auto* ex = executor_;
  timer_ = ex->add_timer(deadline_, [ex, awaiting, alive = std::move(alive)]() mutable {
    ex->schedule(awaiting, std::move(alive));
  });
}

Sleep sleep_until(executor::SteadyTime deadline) {
  return Sleep(deadline);
}

Sleep sleep_for(executor::Duration duration) {
  auto* ex = executor::Executor::current();
  assert(ex != nullptr);
  return Sleep(ex->now() + duration);
}

}  // namespace kq_runtime::task
