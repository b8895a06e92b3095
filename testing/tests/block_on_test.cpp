/*
 * Checks that a task abandoned by block_on at its deadline is not resumed by a completion that
 * arrives later, and that the same executor can still run another task.
 */
#include <gtest/gtest.h>
#include <kq_runtime/bridge.h>
#include <kq_runtime/task.h>
#include <kq_testing/block_on.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using kq_runtime::task::Task;

Task<int> wait_for(kq_runtime::bridge::Completion<int> result, bool& resumed) {
  std::optional<int> got = co_await std::move(result);
  resumed = true;
  co_return got.value_or(-1);
}

Task<int> after(std::chrono::milliseconds delay, int value) {
  co_await kq_runtime::task::sleep_for(delay);
  co_return value;
}

TEST(BlockOn, ATaskPastItsDeadlineIsDroppedAndLeavesTheNextRunAlone) {
  kq_runtime::executor::Executor executor;
  auto [done, result] = kq_runtime::bridge::completion<int>();
  bool resumed = false;
  EXPECT_THROW(kq_testing::block_on(executor, wait_for(std::move(result), resumed), 20ms),
               std::runtime_error);
  done.complete(1);  // its resumption is queued behind the drop
  // This second run keeps the executor turning for 20 ms, which gives a wrongly surviving
  // resumption the chance to set `resumed`.
  EXPECT_EQ(kq_testing::block_on(executor, after(20ms, 2)), 2);
  EXPECT_FALSE(resumed);
}

}  // namespace
