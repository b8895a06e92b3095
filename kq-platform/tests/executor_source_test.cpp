#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <kq_platform/executor_source.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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
  std::mutex mutex;
  std::condition_variable changed;
  bool loop_idle = false;
  // Runs in the loop's first dispatch; after it the loop has nothing to do and blocks.
  executor_.defer([&] {
    std::lock_guard lock(mutex);
    loop_idle = true;
    changed.notify_all();
  });
  std::thread poster([&] {
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, 5s, [&] { return loop_idle; })) return;
    }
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
  const auto deadline = executor_.now() + 120ms;
  std::optional<kq_runtime::clock::SteadyTime> fired;
  executor_.add_timer(deadline, [&] { fired = executor_.now(); });
  const int iterations = iterate_until(context_, [&] { return fired.has_value(); });
  EXPECT_GT(iterations, 0);
  EXPECT_LE(iterations, 3);  // slept until the deadline instead of spinning
  ASSERT_TRUE(fired);
  EXPECT_GE(*fired, deadline);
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
  ASSERT_TRUE(executor_.ready_now());
  // A source left behind would be ready now and dispatched by a non-blocking iteration.
  EXPECT_FALSE(g_main_context_iteration(context_, FALSE));
  EXPECT_FALSE(ran);
}

// Holds a thread inside a wake-up: the test binary's own g_main_context_wakeup (below) takes
// precedence over GLib's at link time and waits here while `held` names the context it wakes.
struct WakeGate {
  std::mutex mutex;
  std::condition_variable changed;
  GMainContext* held = nullptr;
  bool inside = false;
  bool proceed = false;
};
WakeGate& wake_gate() {
  static WakeGate gate;
  return gate;
}

}  // namespace
}  // namespace kq_platform::executor_source

extern "C" void g_main_context_wakeup(GMainContext* context) {
  using Real = void (*)(GMainContext*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_main_context_wakeup"));
  auto& gate = kq_platform::executor_source::wake_gate();
  {
    std::unique_lock lock(gate.mutex);
    if (context != nullptr && context == gate.held) {
      gate.inside = true;
      gate.changed.notify_all();
      gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.proceed; });
      gate.inside = false;
    }
  }
  real(context);
}

namespace kq_platform::executor_source {
namespace {

// Posting threads call the wake hook outside the executor's lock, so a post racing the source's
// end may still be waking the context after the source let it go: the hook keeps it alive.
TEST(ExecutorSourceEnd, AWakeUpInFlightKeepsTheContextAlivePastTheSourcesEnd) {
  Executor executor;
  GMainContext* context = g_main_context_new();
  // Finalised when the context is: the context holds the only reference to it.
  static std::atomic<bool> context_gone;
  context_gone = false;
  static GSourceFuncs marker_funcs = {
      nullptr, nullptr, nullptr, [](GSource*) { context_gone = true; }, nullptr, nullptr};
  GSource* marker = g_source_new(&marker_funcs, sizeof(GSource));
  g_source_attach(marker, context);
  g_source_unref(marker);

  auto& gate = wake_gate();
  std::optional<ExecutorSource> source(std::in_place, executor, context);
  g_main_context_unref(context);  // the source (and its hook) hold the only references now
  {
    std::lock_guard lock(gate.mutex);
    gate.held = context;
    gate.proceed = false;
  }
  std::thread poster([&] { executor.post([] {}); });
  bool inside = false;
  {
    std::unique_lock lock(gate.mutex);
    inside = gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.inside; });
  }
  source.reset();
  const bool gone_while_waking = context_gone;
  {
    std::lock_guard lock(gate.mutex);
    gate.proceed = true;
    gate.held = nullptr;
  }
  gate.changed.notify_all();
  poster.join();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(gone_while_waking);
  EXPECT_TRUE(context_gone);  // and let go once the wake-up is done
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
