/*
 * Exercises `race`, which awaits two tasks, keeps the result of the first to finish and destroys
 * the other. Each test spawns a coroutine on the fixture's executor, drives it by advancing the
 * manual clock or running until idle, and compares the order of log lines. A `Tracer` inside a
 * racing coroutine logs when its frame goes, so that order shows whether the loser went before the
 * awaiter resumed. The spawned lambdas take what they need as parameters, since captures would die
 * with the temporary closure while the coroutine is still suspended.
 */
#include <gtest/gtest.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kq_runtime {
namespace {

using namespace std::chrono_literals;
using channel::Receiver;
using clock::ManualClock;
using executor::Executor;
using task::race;
using task::sleep_for;
using task::spawn;
using task::Task;

struct RaceTest : ::testing::Test {
  ManualClock clock;
  Executor ex{clock};
  std::vector<std::string> log;
};

// Logs when its frame goes, so a test sees when a loser is dropped.
struct Tracer {
  std::vector<std::string>* log;
  std::string name;
  ~Tracer() { log->push_back(name + " dropped"); }
};

Task<std::string> after(clock::Duration d, std::string name, std::vector<std::string>& log) {
  // Exists only once the body has started; a frame destroyed before that logs nothing. It holds
  // its own copy of the name, because `co_return name` may move from the parameter before `t` is
  // destroyed.
  Tracer t{&log, name};
  co_await sleep_for(d);
  co_return name;
}

template <class T>
Task<std::optional<T>> next(Receiver<T>& rx) {
  co_return co_await rx.recv();
}

TEST_F(RaceTest, TheFirstToFinishWinsAndTheOtherIsDroppedAtOnce) {
  spawn(ex, [](std::vector<std::string>& log, Executor& ex) -> Task<void> {
    auto t0 = ex.now();
    auto r = co_await race(after(5s, "slow", log), after(1s, "fast", log));
    log.push_back(
        "won " + std::get<1>(r) + " at " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ex.now() - t0).count()));
  }(log, ex));
  ex.advance(10s);
  // At 1 s "fast" returns and its `Tracer` goes, then the sleeping "slow" frame is destroyed, and
  // only then does the awaiter log. It reads 1 and not 10, so `advance` stops at the deadlines on
  // its way.
  EXPECT_EQ(log, (std::vector<std::string>{"fast dropped", "slow dropped", "won fast at 1"}));
  EXPECT_FALSE(ex.next_deadline());  // the loser's timer went with it
}

TEST_F(RaceTest, ANewChannelValueCutsAConnectionShortAndStaysInOrder) {
  auto [tx, rx] = channel::channel<int>();
  spawn(ex, [](Receiver<int> rx, std::vector<std::string>& log) -> Task<void> {
    for (int round = 0; round < 2; ++round) {
      // Both tasks are made anew each round, but `rx` stays in the outer frame, so a value not yet
      // taken survives the race. In round two 2 is already waiting, yet "connection dropped"
      // appears again: the first side is started before the second is tried.
      auto r = co_await race(after(1h, "connection", log), next(rx));
      if (r.index() == 1) log.push_back("value " + std::to_string(*std::get<1>(r)));
    }
    while (auto v = co_await rx.recv()) log.push_back("later " + std::to_string(*v));
  }(std::move(rx), log));
  ex.advance(1s);
  tx.send(1);
  tx.send(2);
  tx.send(3);
  ex.advance(1s);
  { auto gone = std::move(tx); }
  ex.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"connection dropped", "value 1", "connection dropped",
                                           "value 2", "later 3"}));
}

TEST_F(RaceTest, ALoserWhoseResumeIsAlreadyQueuedIsNeverResumed) {
  // Both sides become ready in the same turn; the second's resume is queued when the first wins.
  // It must be skipped (its frame is gone) and its value must stay in its channel.
  auto [tx1, rx1] = channel::channel<std::string>();
  auto [tx2, rx2] = channel::channel<std::string>();
  spawn(ex,
        [](Receiver<std::string> a, Receiver<std::string> b,
           std::vector<std::string>& log) -> Task<void> {
          auto r = co_await race(next(a), next(b));
          log.push_back("won " + std::to_string(r.index()));
          auto kept = co_await b.recv();
          log.push_back("kept " + kept.value_or("none"));
        }(std::move(rx1), std::move(rx2), log));
  // Parks the task in both `recv` calls. Without this run the first side would find its value at
  // once and the second would never start.
  ex.run_until_idle();
  ex.post([&tx1 = tx1, &tx2 = tx2] {
    tx1.send("one");
    tx2.send("two");
  });
  ex.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"won 0", "kept two"}));
}

TEST_F(RaceTest, TheWinnersExceptionReachesTheAwaiter) {
  spawn(ex, [](std::vector<std::string>& log) -> Task<void> {
    try {
      (void)co_await race(after(1h, "idle", log), []() -> Task<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("socket failed");
      }());
    } catch (const std::exception& e) {
      // By now the sleeping loser is gone: "idle dropped" comes before the message, so the drop
      // precedes the rethrow.
      log.push_back(e.what());
    }
  }(log));
  ex.advance(1s);
  EXPECT_EQ(log, (std::vector<std::string>{"idle dropped", "socket failed"}));
}

TEST_F(RaceTest, ASideThatIsReadyAtOnceWinsWithoutStartingTheOther) {
  spawn(ex, [](std::vector<std::string>& log) -> Task<void> {
    auto r = co_await race([]() -> Task<int> { co_return 7; }(), after(1s, "never started", log));
    log.push_back("got " + std::to_string(std::get<0>(r)));
  }(log));
  ex.run_until_idle();
  // The second side's frame is dropped before its body ran, so no Tracer ever existed.
  EXPECT_EQ(log, (std::vector<std::string>{"got 7"}));
}

}  // namespace
}  // namespace kq_runtime
