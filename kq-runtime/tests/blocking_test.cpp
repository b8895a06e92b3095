/*
 * Checks how work finished outside a task gets back to it: as a value, as an error, or as nothing
 * when the work is dropped. The tests spawn a coroutine that writes its outcome through references
 * to the test's locals, drive the executor, then check those locals. Where the task itself calls
 * stop(), the test uses run(); the manual-clock tests use run_until_idle(). Gates fix the order
 * between threads.
 */
#include <gtest/gtest.h>
#include <kq_runtime/blocking.h>
#include <kq_runtime/bridge.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "gate.h"

namespace kq_runtime {
namespace {

using namespace std::chrono_literals;
using blocking::JoinError;
using blocking::spawn_blocking;
using executor::Executor;
using task::spawn;
using task::Task;
using testing_gate::Gate;

TEST(Blocking, JobValueReachesTheAwaitingTaskOnTheExecutorThread) {
  Executor ex;
  std::optional<int> value;
  std::thread::id job_thread, resumed_thread;
  // State is passed as parameters, not captured: parameters are kept in the coroutine frame, while
  // captures would live in the temporary lambda, which is gone once this statement ends.
  spawn(ex,
        [](Executor& ex, std::optional<int>& value, std::thread::id& job_thread,
           std::thread::id& resumed_thread) -> Task<void> {
          auto r = co_await spawn_blocking([&job_thread] {
            job_thread = std::this_thread::get_id();
            return 41 + 1;
          });
          resumed_thread = std::this_thread::get_id();
          if (r) value = *r;
          ex.stop();
        }(ex, value, job_thread, resumed_thread));
  ex.run();
  EXPECT_EQ(value, 42);
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(resumed_thread, std::this_thread::get_id());
}

TEST(Blocking, AThrowingJobBecomesAJoinError) {
  Executor ex;
  std::optional<JoinError> failure;
  bool void_ok = false;
  spawn(ex, [](Executor& ex, std::optional<JoinError>& failure, bool& void_ok) -> Task<void> {
    auto r =
        co_await spawn_blocking([]() -> std::string { throw std::runtime_error("disk full"); });
    if (!r) failure = r.error();
    // A second job after the failed one shows that the task can go on using spawn_blocking, and
    // that a job without a return value still reports success.
    auto v = co_await spawn_blocking([] {});
    void_ok = v.ok();
    ex.stop();
  }(ex, failure, void_ok));
  ex.run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, JoinError::Kind::Failed);
  EXPECT_EQ(failure->display(), "blocking job failed: disk full");
  EXPECT_TRUE(void_ok);
}

TEST(Blocking, JobsStillQueuedWhenThePoolGoesAreCancelled) {
  clock::ManualClock clock;
  Executor ex(clock);
  auto [done, result] = bridge::completion<int>();
  Gate started;
  // Opened when the queued job is dropped (or, wrongly, has run): only then may the busy one end.
  Gate release;
  // Held through a shared_ptr, so copies of the queued job share one object and the gate opens
  // when the last copy is destroyed.
  struct OpenWhenDropped {
    Gate* gate;
    ~OpenWhenDropped() { gate->open(); }
  };
  std::atomic<bool> released_in_time{false};
  {
    // With a single worker, the second job cannot start while the first one waits on the release
    // gate.
    blocking::Pool pool(1);
    pool.submit([&] {
      started.open();
      released_in_time = release.wait();
    });
    // Makes sure the worker has taken the first job; otherwise it could still be queued when the
    // pool is destroyed.
    EXPECT_TRUE(started.wait());
    // Queued behind the busy job; the destructor drops it before the busy job ends.
    pool.submit(
        [d = std::move(done), o = std::make_shared<OpenWhenDropped>(&release)] { d.complete(1); });
  }
  EXPECT_TRUE(released_in_time);
  // Starts with a value, so an empty result proves that the task was resumed and assigned it.
  std::optional<int> got = 7;
  spawn(ex, [](bridge::Completion<int> result, std::optional<int>& got) -> Task<void> {
    got = co_await std::move(result);
  }(std::move(result), got));
  ex.run_until_idle();
  EXPECT_EQ(got, std::nullopt);
}

TEST(Bridge, CompletionOnAnotherThreadResumesTheTask) {
  Executor ex;
  std::optional<std::string> got;
  std::thread worker;
  Gate suspended;
  spawn(ex,
        [](Executor& ex, std::optional<std::string>& got, std::thread& worker,
           Gate& suspended) -> Task<void> {
          auto [done, result] = bridge::completion<std::string>();
          worker = std::thread([d = done, &suspended] {
            if (!suspended.wait()) return;
            d.complete("transfer done");
            d.complete("ignored second completion");
          });
          // Runs after this task has suspended below, so the completion resumes a waiting task.
          ex.defer([&suspended] { suspended.open(); });
          got = co_await std::move(result);
          ex.stop();
        }(ex, got, worker, suspended));
  ex.run();
  // run() may return while the worker is still making its second complete() call, so the thread is
  // joined before the result is checked and the gate goes away.
  worker.join();
  EXPECT_EQ(got, "transfer done");
}

TEST(Bridge, ADroppedCompleterGivesNone) {
  clock::ManualClock clock;
  Executor ex(clock);
  bool resumed = false;
  std::optional<int> got = 7;
  // Keeps the completer outside the coroutine frame, so the test decides when it is dropped.
  std::optional<bridge::Completer<int>> keep;
  spawn(ex,
        [](std::optional<bridge::Completer<int>>& keep, std::optional<int>& got,
           bool& resumed) -> Task<void> {
          auto pair = bridge::completion<int>();
          keep.emplace(std::move(pair.first));
          got = co_await std::move(pair.second);
          resumed = true;
        }(keep, got, resumed));
  // With the completer still alive nothing ends the wait: the executor goes idle and the task
  // stays suspended.
  ex.run_until_idle();
  EXPECT_FALSE(resumed);
  keep.reset();
  ex.run_until_idle();
  EXPECT_TRUE(resumed);
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace kq_runtime
