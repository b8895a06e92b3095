#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"

namespace kq_runtime {
namespace {

using namespace std::chrono_literals;
using clock::ManualClock;
using executor::Executor;
using task::sleep_for;
using task::sleep_until;
using task::spawn;
using task::Task;
using testing_gate::Gate;

struct ManualFixture : ::testing::Test {
  ManualClock clock;
  Executor ex{clock};
  std::vector<std::string> log;
};

using ExecutorTest = ManualFixture;

TEST_F(ExecutorTest, PostedAndScheduledWorkRunsInFifoOrder) {
  for (int i = 0; i < 5; ++i) ex.post([this, i] { log.push_back("post" + std::to_string(i)); });
  ex.defer([this] { log.push_back("scheduled"); });
  ex.run_until_idle();
  EXPECT_EQ(log,
            (std::vector<std::string>{"scheduled", "post0", "post1", "post2", "post3", "post4"}));
}

TEST_F(ExecutorTest, TimersFireInDeadlineOrderAtTheirTimes) {
  const auto t0 = clock.steady_now();
  struct Case {
    const char* name;
    clock::Duration at;
  };
  // Created out of order, two with the same deadline (creation order decides between them).
  const Case cases[] = {{"c", 30ms}, {"a", 10ms}, {"b1", 20ms}, {"b2", 20ms}, {"late", 5s}};
  std::vector<clock::Duration> fired_at;
  for (const auto& c : cases) {
    ex.add_timer(t0 + c.at, [this, &fired_at, t0, name = c.name] {
      log.push_back(name);
      fired_at.push_back(clock.steady_now() - t0);
    });
  }
  ex.advance(25ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2"}));
  ex.advance(1s);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  ex.advance(10s);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2", "c", "late"}));
  EXPECT_EQ(fired_at, (std::vector<clock::Duration>{10ms, 20ms, 20ms, 30ms, 5s}));
  EXPECT_EQ(clock.steady_now() - t0, 25ms + 1s + 10s);
  EXPECT_FALSE(ex.next_deadline());
}

TEST_F(ExecutorTest, CancelledTimerNeverFires) {
  auto id = ex.add_timer(clock.steady_now() + 1s, [this] { log.push_back("fired"); });
  EXPECT_EQ(ex.next_deadline(), clock.steady_now() + 1s);
  ex.cancel_timer(id);
  ex.cancel_timer(id);
  ex.advance(2s);
  EXPECT_TRUE(log.empty());
}

Task<int> add_after(clock::Duration d, int a, int b) {
  co_await sleep_for(d);
  co_return a + b;
}

Task<int> immediate(int v) {
  co_return v;
}

Task<void> thrower() {
  co_await sleep_for(1ms);
  throw std::runtime_error("boom");
}

Task<std::string> catches() {
  try {
    co_await thrower();
  } catch (const std::exception& e) {
    co_return std::string("caught ") + e.what();
  }
  co_return "not thrown";
}

TEST_F(ExecutorTest, TasksAwaitTasksAndCarryValuesAndExceptions) {
  std::vector<std::string> out;
  spawn(ex, [](std::vector<std::string>& out) -> Task<void> {
    int a = co_await add_after(10ms, 1, 2);
    int b = co_await immediate(40);
    // A temporary argument inside the co_await expression must survive the suspension.
    std::string s = co_await [](std::string text) -> Task<std::string> {
      co_await sleep_for(1ms);
      co_return text + "!";
    }(std::string(100, 'x'));
    out.push_back(std::to_string(a + b) + ":" + std::to_string(s.size()));
    out.push_back(co_await catches());
  }(out));
  ex.advance(1s);
  EXPECT_EQ(out, (std::vector<std::string>{"43:101", "caught boom"}));
}

Task<std::unique_ptr<std::string>> make_owned(std::string text) {
  co_await sleep_for(1ms);
  co_return std::make_unique<std::string>(std::move(text));
}

Task<int> length_of(std::unique_ptr<std::string> s) {
  co_return static_cast<int>(s->size());
}

Task<int> rethrows_through_levels(int depth) {
  if (depth == 0) {
    co_await sleep_for(1ms);
    throw std::runtime_error("deep");
  }
  co_return co_await rethrows_through_levels(depth - 1) + 1;
}

TEST_F(ExecutorTest, CoAwaitInsideExpressionsAndMoveOnlyValues) {
  std::vector<std::string> out;
  spawn(ex, [](std::vector<std::string>& out) -> Task<void> {
    // A co_await result used as the argument of another awaited call, with temporaries around.
    int n = co_await length_of(co_await make_owned(std::string(64, 'y') + "z"));
    out.push_back(std::to_string(n));
    int sum = (co_await immediate(1)) + (co_await add_after(2ms, 2, 3));
    out.push_back(std::to_string(sum));
    try {
      (void)co_await rethrows_through_levels(5);
    } catch (const std::runtime_error& e) {
      out.push_back(e.what());
    }
  }(out));
  ex.advance(1s);
  EXPECT_EQ(out, (std::vector<std::string>{"65", "6", "deep"}));
}

TEST_F(ExecutorTest, ATaskDroppedBeforeItIsAwaitedNeverRuns) {
  bool ran = false;
  {
    auto t = [](bool& ran) -> Task<void> {
      ran = true;
      co_return;
    }(ran);
  }
  ex.run_until_idle();
  EXPECT_FALSE(ran);
}

TEST_F(ExecutorTest, LongSynchronousChainsDoNotGrowTheStack) {
  int total = 0;
  spawn(ex, [](int& total) -> Task<void> {
    for (int i = 0; i < 200000; ++i) total += co_await immediate(1);
  }(total));
  ex.run_until_idle();
  EXPECT_EQ(total, 200000);
}

TEST_F(ExecutorTest, SleepUntilAPassedDeadlineYieldsToTheNextTurn) {
  spawn(ex, [](std::vector<std::string>& log, Executor& ex) -> Task<void> {
    log.push_back("before");
    co_await sleep_until(ex.now() - 1s);
    log.push_back("after");
  }(log, ex));
  ex.run_once();
  EXPECT_EQ(log, (std::vector<std::string>{"before"}));
  ex.run_once();
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(ExecutorTest, AnEscapedExceptionEndsOnlyItsTaskAndIsLogged) {
  kq_log::Capture capture;
  spawn(ex, thrower());
  spawn(ex, [](std::vector<std::string>& log) -> Task<void> {
    co_await sleep_for(5ms);
    log.push_back("other task still runs");
  }(log));
  ex.advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"other task still runs"}));
  EXPECT_TRUE(capture.contains("ERROR kq_runtime::task: spawned task failed error=boom"));
}

TEST_F(ExecutorTest, EndOfTurnHookRunsOncePerRequestingTurn) {
  int flushes = 0;
  ex.set_end_of_turn_hook([&] { ++flushes; });
  ex.post([&] { ex.request_end_of_turn(); });
  ex.post([&] { ex.request_end_of_turn(); });
  ex.run_until_idle();
  EXPECT_EQ(flushes, 1);
  ex.run_until_idle();
  EXPECT_EQ(flushes, 1);
  // Requested outside any turn: the next turn flushes.
  ex.request_end_of_turn();
  EXPECT_TRUE(ex.ready_now());
  ex.run_until_idle();
  EXPECT_EQ(flushes, 2);
}

TEST_F(ExecutorTest, DestroyingTheExecutorDestroysSuspendedTasks) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  {
    Executor local(clock);
    spawn(local, [](std::shared_ptr<int> keep) -> Task<void> {
      co_await sleep_for(1h);
      ++*keep;
    }(std::move(alive)));
    local.run_until_idle();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(ExecutorThreads, PostFromAnotherThreadWakesABlockedRun) {
  Executor ex;
  std::atomic<int> wakes{0};
  ex.set_wake_hook([&] { ++wakes; });
  int ran = 0;
  bool timed_out = false;
  // A stuck run ends at this deadline instead of hanging the test.
  ex.add_timer(ex.now() + 10s, [&] {
    timed_out = true;
    ex.stop();
  });
  Gate idle;
  std::thread other([&] {
    if (!idle.wait()) return;
    ex.post([&] {
      ++ran;
      ex.stop();
    });
  });
  // The first turn opens the gate; the run then has nothing to do until the post arrives.
  ex.defer([&] { idle.open(); });
  ex.run();
  other.join();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(timed_out);
  EXPECT_GE(wakes.load(), 1);
}

TEST(ExecutorThreads, RealTimersWakeRun) {
  Executor ex;
  std::vector<int> order;
  // Deadlines fixed before either task runs: their order is certain however late each starts.
  const auto t0 = ex.now();
  spawn(ex, [](Executor& ex, std::vector<int>& order, clock::SteadyTime at) -> Task<void> {
    co_await sleep_until(at);
    order.push_back(2);
    ex.stop();
  }(ex, order, t0 + 30ms));
  spawn(ex, [](std::vector<int>& order, clock::SteadyTime at) -> Task<void> {
    co_await sleep_until(at);
    order.push_back(1);
  }(order, t0 + 10ms));
  ex.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The way a GLib source drives the executor: run what is ready, then block in the outside loop
// until the next deadline or a wake-up; no polling.
TEST(ExecutorThreads, AnOutsideLoopDrivesItWithoutPolling) {
  Executor ex;
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  ex.set_wake_hook([&] {
    std::lock_guard lock(m);
    woken = true;
    cv.notify_one();
  });
  std::vector<std::string> log;
  bool done = false;
  Gate fired;
  spawn(ex, [](std::vector<std::string>& log, Gate& fired) -> Task<void> {
    co_await sleep_for(100ms);
    log.push_back("timer");
    fired.open();
  }(log, fired));
  std::thread other([&] {
    ex.post([&] { log.push_back("posted"); });
    // Whether or not the timer fired in time, the loop is told to end.
    (void)fired.wait();
    ex.post([&] { done = true; });
  });
  int iterations = 0;
  while (!done) {
    ++iterations;
    while (ex.ready_now()) ex.run_once();
    if (done) break;
    std::unique_lock lock(m);
    auto deadline = ex.next_deadline();
    if (deadline) {
      cv.wait_until(lock, *deadline, [&] { return woken; });
    } else {
      cv.wait(lock, [&] { return woken; });
    }
    woken = false;
  }
  other.join();
  std::sort(log.begin(), log.end());  // the order depends on the machine's load
  EXPECT_EQ(log, (std::vector<std::string>{"posted", "timer"}));
  EXPECT_LE(iterations, 6);  // one wake-up per event, not a spin
}

// The real clock, counting how often it is read: a loop that spins or polls reads it on every
// turn.
class CountingClock final : public clock::Clock {
 public:
  clock::SteadyTime steady_now() const override {
    reads.fetch_add(1);
    return clock::real_clock().steady_now();
  }
  clock::SystemTime system_now() const override { return clock::real_clock().system_now(); }
  mutable std::atomic<int> reads{0};
};

TEST(ExecutorThreads, AnIdleExecutorUsesNoCpu) {
  CountingClock counting;
  Executor ex{counting};
  // A far timer, as the real application always has one (the clock, a poll back-off).
  spawn(ex, []() -> Task<void> { co_await sleep_for(1h); }());
  Gate idle;
  std::thread stopper([&] {
    (void)idle.wait();
    // However long this thread takes, the run has nothing to do meanwhile.
    std::this_thread::sleep_for(200ms);
    ex.stop();
  });
  ex.defer([&] { idle.open(); });
  ex.run();
  stopper.join();
  // A handful of reads for the start, the wait and the stop, however long the wait lasted.
  EXPECT_LE(counting.reads.load(), 10) << counting.reads.load();
}

}  // namespace
}  // namespace kq_runtime
