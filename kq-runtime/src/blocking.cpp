/*
 * Runs jobs on threads that are started on demand and kept until the pool is destroyed. A
 * submitted job goes into a queue under one mutex, and either a waiting thread or a new one takes
 * it. Destruction drops the queued jobs but waits for the running ones.
 */
#include <kq_runtime/blocking.h>

#include <stdexcept>

namespace kq_runtime::blocking {

std::string JoinError::display() const {
  if (kind == Kind::Cancelled) return "blocking job cancelled";
  return "blocking job failed: " + detail;
}

namespace detail {
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
}  // namespace detail

Pool::Pool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

Pool::~Pool() {
  {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    // `dropped` goes here, outside the lock and before the running jobs are waited for: its
    // completers report the jobs as cancelled at once.
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // The new thread needs no wake-up: it tests the queue before it sleeps, so it finds this job
    // or one queued ahead of it.
    if (idle_ == 0 && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work(); });
      return;
    }
  }
  wake_.notify_one();
}

void Pool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // Destroys the job's captures while the lock is released, so a destructor among them may call
    // `submit` without deadlocking.
    job = nullptr;
    lock.lock();
  }
}

}  // namespace kq_runtime::blocking
