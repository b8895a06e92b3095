#include <glib.h>
#include <gtest/gtest.h>
#include <kq_platform/executor_source.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kq_platform::executor_source {
namespace {

using namespace std::chrono_literals;
using kq_runtime::executor::Executor;

// Iterates a private context, blocking as GTK's loop would, until `done` or the deadline; returns
// the number of iterations, or -1 at the deadline.
int iterate_until(GMainContext* context, const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = 5s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // A guard that wakes the loop at the deadline so a stuck test fails instead of hanging.
  GSource* guard = g_timeout_source_new(static_cast<guint>(deadline.count()));
  g_source_set_callback(
      guard, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(guard, context);
  int iterations = 0;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      iterations = -1;
      break;
    }
    g_main_context_iteration(context, TRUE);
    ++iterations;
  }
  g_source_destroy(guard);
  g_source_unref(guard);
  return iterations;
}

class ExecutorSourceTest : public ::testing::Test {
 protected:
  ExecutorSourceTest() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~ExecutorSourceTest() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GMainContext* context_;
  Executor executor_;
};

TEST_F(ExecutorSourceTest, WorkPostedFromAnotherThreadWakesTheLoopAndRunsOnItsThread) {
  ExecutorSource source(executor_, context_);
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    executor_.post([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  // Nothing else would wake this loop: only the wake hook can end the blocking iteration early.
  const int iterations = iterate_until(context_, [&] { return ran.load(); });
  poster.join();
  EXPECT_GT(iterations, 0);
  EXPECT_LE(iterations, 3);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(ExecutorSourceTest, TimersFireAtTheirDeadlineWithoutBusyWaiting) {
  ExecutorSource source(executor_, context_);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point fired{};
  executor_.add_timer(executor_.now() + 120ms, [&] { fired = std::chrono::steady_clock::now(); });
  const int iterations =
      iterate_until(context_, [&] { return fired != std::chrono::steady_clock::time_point{}; });
  EXPECT_GT(iterations, 0);
  EXPECT_LE(iterations, 3);  // slept until the deadline instead of spinning
  EXPECT_GE(fired - start, 120ms);
}

TEST_F(ExecutorSourceTest, WorkQueuedByWorkRunsInOrder) {
  ExecutorSource source(executor_, context_);
  std::vector<int> order;
  executor_.defer([&] {
    order.push_back(1);
    executor_.add_timer(executor_.now(), [&] { order.push_back(3); });
    executor_.defer([&] { order.push_back(2); });
  });
  EXPECT_GT(iterate_until(context_, [&] { return order.size() == 3; }), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ExecutorSourceTest, NothingRunsFromTheLoopOnceTheSourceIsGone) {
  { ExecutorSource source(executor_, context_); }
  bool ran = false;
  executor_.defer([&] { ran = true; });
  EXPECT_EQ(iterate_until(
                context_, [&] { return ran; }, 200ms),
            -1);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kq_platform::executor_source

namespace kq_platform::executor_source {
namespace {

TEST(ExecutorSourceIdle, RearmedTimersDoNotSpinTheLoop) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    Executor executor;
    ExecutorSource source(executor, context);
    // A due timer that re-arms a later one, as a one-second clock does.
    int fired = 0;
    std::function<void()> tick = [&] {
      if (++fired < 3) executor.add_timer(executor.now() + 100ms, tick);
    };
    executor.add_timer(executor.now(), tick);
    const int iterations = iterate_until(context, [&] { return fired == 3; });
    EXPECT_EQ(fired, 3);
    EXPECT_GT(iterations, 0);
    EXPECT_LE(iterations, 10);  // a handful per timer, not a spin
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace kq_platform::executor_source
