// The blocking pool: file writes, secret lookups and starting the browser run here, one job per
// operation, so the main thread never blocks.
//
//   auto saved = co_await spawn_blocking([dir] { return write_settings(dir); });
//   if (!saved)
//     KQ_LOG_ERROR(kTarget, "settings task failed", display("error", saved.error().display()));
//
// `spawn_blocking` runs on the current executor's pool and gives the job's value, or a
// `JoinError` when the job threw (or was dropped because the executor shut down): a failing job
// never takes the process down. Jobs get plain values and touch no main-thread state.
//
// `Pool` owns a few threads, started on demand and idle on a condition variable; its destructor
// drops queued jobs and joins the threads after their running jobs end.
#pragma once

#include <kq_core/result.h>
#include <kq_runtime/bridge.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace kq_runtime::blocking {

struct JoinError {
  enum class Kind { Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::string detail;  // the exception's text for Failed

  // "blocking job failed: <detail>" or "blocking job cancelled".
  std::string display() const;
  bool operator==(const JoinError&) const = default;
};

class Pool {
 public:
  explicit Pool(size_t max_threads = 4);
  // Drops the jobs not yet started (their completers report them cancelled), then waits for the
  // running ones.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Any thread. The job must not throw (spawn_blocking wraps it).
  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t max_threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

namespace detail {
std::string describe(const std::exception_ptr& error);
}

// A job returning void gives std::monostate.
template <class F>
using JobValue = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                    std::invoke_result_t<F&>>;

template <class F>
using JoinResult = kq_core::Result<JobValue<F>, JoinError>;

// Awaited from a task on the executor thread.
template <class F>
task::Task<JoinResult<F>> spawn_blocking(F job) {
  using Out = JoinResult<F>;
  auto* ex = executor::Executor::current();
  auto pair = bridge::completion<Out>();
  auto body = std::make_shared<F>(std::move(job));
  ex->blocking_pool().submit([body, done = std::move(pair.first)]() {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        (*body)();
        done.complete(Out(std::monostate{}));
      } else {
        done.complete(Out((*body)()));
      }
    } catch (...) {
      done.complete(kq_core::Err(
          JoinError{JoinError::Kind::Failed, detail::describe(std::current_exception())}));
    }
  });
  std::optional<Out> got = co_await std::move(pair.second);
  if (!got) co_return kq_core::Err(JoinError{JoinError::Kind::Cancelled, {}});
  co_return std::move(*got);
}

}  // namespace kq_runtime::blocking
