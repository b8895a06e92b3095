/*
 * Checks what a receiving task sees as senders send, close and vanish in different orders, with
 * and without a deadline. Most tests run on one thread with a manual clock, so a spawned receiver
 * moves only when the test drives the executor and times are exact. The last test uses real
 * threads and a blocking run() to check that concurrent sends are not lost. Shared pointers
 * watched by weak ones show when the channel lets go of a value.
 */
#include <gtest/gtest.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kq_runtime {
namespace {

using namespace std::chrono_literals;
using channel::Closed;
using channel::Received;
using channel::Receiver;
using channel::Sender;
using channel::Timeout;
using clock::ManualClock;
using executor::Executor;
using task::spawn;
using task::Task;

// What the receiving task saw: values, then "closed" when recv() ended.
Task<void> drain(Receiver<int> rx, std::vector<std::string>& seen) {
  while (auto v = co_await rx.recv()) seen.push_back(std::to_string(*v));
  // Reached only when recv() gives an empty optional, so a missing "closed" in the results means
  // the task is still waiting.
  seen.push_back("closed");
}

// The clock is declared before the executor that is built on it, so it is constructed first and
// destroyed last.
struct ChannelTest : ::testing::Test {
  ManualClock clock;
  Executor ex{clock};
  std::vector<std::string> seen;
};

TEST_F(ChannelTest, CloseSemanticsInEveryOrder) {
  // Each step is one of: send from sender 0 or 1, drop a sender, start the receiver, run.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"values sent before the receiver waits are kept across the close",
       {"send0:1", "send1:2", "drop0", "drop1", "start", "run"},
       {"1", "2", "closed"}},
      {"receiver waiting first, then sends, then close",
       {"start", "run", "send0:1", "run", "send1:2", "drop1", "run", "drop0", "run"},
       {"1", "2", "closed"}},
      {"one sender left keeps the channel open", {"start", "send0:7", "drop0", "run"}, {"7"}},
      {"no sender ever sends", {"start", "run", "drop1", "drop0", "run"}, {"closed"}},
      {"close while the receiver waits", {"start", "run", "drop0", "drop1", "run"}, {"closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    Executor ex(clock);  // per case, so a receiver left waiting ends with its case
    auto [tx, rx] = channel::channel<int>();
    // Both slots hold copies of the same sender. The original is dropped next, as it would
    // otherwise keep the channel open after "drop0" and "drop1".
    std::optional<Sender<int>> senders[2] = {tx, tx};
    { auto drop_original = std::move(tx); }
    std::optional<Receiver<int>> receiver(std::move(rx));
    for (const auto& step : c.steps) {
      if (step.rfind("send", 0) == 0) {
        // For "send1:2", step[4] is '1' and picks the second sender, and substr(6) is "2", the
        // value sent. Sender numbers are therefore a single digit.
        senders[step[4] - '0']->send(std::stoi(step.substr(6)));
      } else if (step.rfind("drop", 0) == 0) {
        senders[step[4] - '0'].reset();
      } else if (step == "start") {
        spawn(ex, drain(std::move(*receiver), seen));
      } else {
        ex.run_until_idle();
      }
    }
    ex.run_until_idle();
    // Compared while the remaining senders are still in scope. That is why the case with one
    // sender left expects just "7" and no "closed".
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(ChannelTest, SendAfterTheReceiverIsGoneIsDropped) {
  auto [tx, rx] = channel::channel<std::shared_ptr<int>>();
  { auto gone = std::move(rx); }
  auto value = std::make_shared<int>(1);
  // The value is moved into send() below, so this weak pointer expires only if nothing in the
  // channel holds on to it.
  std::weak_ptr<int> watch = value;
  tx.send(std::move(value));  // neither blocks nor keeps the value
  EXPECT_TRUE(watch.expired());
}

TEST_F(ChannelTest, AnAwaiterOutlivingItsReceiverAndEverySenderSeesClosed) {
  auto [tx, rx] = channel::channel<int>();
  std::optional<Sender<int>> sender(std::move(tx));
  std::optional<Receiver<int>> receiver(std::move(rx));
  // The awaiters are made by hand and never suspended, so the test can call await_ready() and
  // await_resume() directly once both ends are gone.
  auto waiting = receiver->recv();
  // The manual clock never moves in this test, so this deadline cannot pass and a timeout cannot
  // stand in for the close.
  auto timed = receiver->recv_until(ex.now() + 1s);
  receiver.reset();
  sender.reset();  // the last owner of the channel besides the two awaiters
  EXPECT_TRUE(waiting.await_ready());
  EXPECT_EQ(waiting.await_resume(), std::nullopt);
  EXPECT_TRUE(timed.await_ready());
  EXPECT_EQ(timed.await_resume(), Received<int>(Closed{}));
}

TEST_F(ChannelTest, ReceiverDroppedWithQueuedValuesReleasesThem) {
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = channel::channel<std::shared_ptr<int>>();
  // After this move the queued value is the only owner, so the pointer expires exactly when the
  // queue releases it.
  tx.send(std::move(value));
  { auto gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
}

TEST_F(ChannelTest, RecvUntilGivesEachOfItsThreeOutcomes) {
  auto [tx, rx] = channel::channel<int>();
  auto sender = std::make_optional(std::move(tx));
  std::vector<std::string> got;
  const auto t0 = clock.steady_now();
  spawn(ex,
        [](Receiver<int> rx, Executor& ex, std::vector<std::string>& got,
           clock::SteadyTime t0) -> Task<void> {
          for (;;) {
            // Each pass sets a new deadline 10 s from now, so a received value or a timeout
            // restarts the full wait.
            Received<int> r = co_await rx.recv_until(ex.now() + 10s);
            const auto at = std::chrono::duration_cast<std::chrono::seconds>(ex.now() - t0).count();
            if (auto* v = std::get_if<int>(&r)) {
              got.push_back("value " + std::to_string(*v) + " at " + std::to_string(at));
            } else if (std::holds_alternative<Timeout>(r)) {
              got.push_back("timeout at " + std::to_string(at));
            } else {
              got.push_back("closed at " + std::to_string(at));
              co_return;
            }
          }
        }(std::move(rx), ex, got, t0));
  ex.advance(3s);
  sender->send(5);  // cuts the wait short at 3 s
  // The receiver made ready by the send runs before the clock moves on, so the value is stamped 3
  // and not 18.
  ex.advance(15s);  // a fresh 10 s wait from 3 s times out at 13 s, the next one waits from there
  // The wait begun at 13 s would time out at 23 s, so closing at 18 s ends it first.
  sender.reset();   // at 18 s
  ex.advance(1s);
  EXPECT_EQ(got, (std::vector<std::string>{"value 5 at 3", "timeout at 13", "closed at 18"}));
  EXPECT_FALSE(ex.next_deadline());  // the closed wait's timer was cancelled
}

TEST_F(ChannelTest, ValueAlreadyQueuedWinsOverAPassedDeadline) {
  auto [tx, rx] = channel::channel<int>();
  tx.send(1);
  // The outer optional tells a task that never finished from one that received some outcome.
  std::optional<Received<int>> got;
  spawn(ex, [](Receiver<int> rx, Executor& ex, std::optional<Received<int>>& got) -> Task<void> {
    got = co_await rx.recv_until(ex.now() - 1s);
  }(std::move(rx), ex, got));
  ex.run_until_idle();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Received<int>(1));
}

TEST(ChannelThreads, ManySendersOnOtherThreadsLoseNothing) {
  Executor ex;
  auto [tx, rx] = channel::channel<int>();
  long long sum = 0;
  int count = 0;
  spawn(ex, [](Receiver<int> rx, Executor& ex, long long& sum, int& count) -> Task<void> {
    while (auto v = co_await rx.recv()) {
      sum += *v;
      ++count;
    }
    ex.stop();
  }(std::move(rx), ex, sum, count));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns its own copy of the sender, which goes away when the thread's function is
    // finished.
    threads.emplace_back([s = tx] {
      for (int i = 1; i <= 10000; ++i) s.send(i);
    });
  }
  { auto drop = std::move(tx); }
  // Returns once the queue is drained and every sender is gone. Keeping the original sender alive
  // here would leave the receiver waiting and this call blocked.
  ex.run();
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);
  // Each thread sends 1 to 10000, which adds up to 50005000, so four threads give 200020000. The
  // count alone would miss a value replaced by another.
  EXPECT_EQ(sum, 4LL * 10000 * 10001 / 2);
}

}  // namespace
}  // namespace kq_runtime
