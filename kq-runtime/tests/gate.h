// A one-shot signal between test threads: one side opens it, the other waits for it with a
// deadline, so a test orders threads by what happened rather than by sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kq_runtime::testing_gate {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Whether it opened before the deadline.
  bool wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace kq_runtime::testing_gate
