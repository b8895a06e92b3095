// Runs a task to completion on a real-clock executor, for tests of asynchronous code against
// the fake service. A test that would otherwise hang fails after `deadline`.
#pragma once

#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kq_testing {

template <class T>
T block_on(kq_runtime::executor::Executor& executor, kq_runtime::task::Task<T> task,
           std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  // Shared with the task, which may outlive this call when the deadline passes; it is dropped
  // then, so a later run of the executor never resumes it.
  auto result = std::make_shared<std::optional<T>>();
  auto wrapper = [](kq_runtime::task::Task<T> inner, std::shared_ptr<std::optional<T>> out,
                    kq_runtime::executor::Executor* ex) -> kq_runtime::task::Task<void> {
    out->emplace(co_await std::move(inner));
    ex->stop();
  };
  const kq_runtime::task::Spawned spawned =
      kq_runtime::task::spawn(executor, wrapper(std::move(task), result, &executor));
  auto timer = executor.add_timer(executor.now() + deadline, [&executor] { executor.stop(); });
  executor.run();
  executor.cancel_timer(timer);
  if (!*result) {
    spawned.cancel();
    throw std::runtime_error("block_on: the task did not finish before its deadline");
  }
  return std::move(**result);
}

}  // namespace kq_testing
