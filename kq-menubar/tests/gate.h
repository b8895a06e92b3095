// An answer of the fake service held back until the test lets it go: the service has the request,
// the client waits for its answer, and the test decides what happens meanwhile. Orders a race of
// the network against the main thread without looking at a clock.
#pragma once

#include <kq_testing/fake_service.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace kq_menubar::testing {

class Gate {
 public:
  Gate() = default;
  // Lets everything through, so the service's threads can end.
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // A handler that waits at the gate, then answers with what `answer` computes at that moment.
  kq_testing::Handler hold(std::function<kq_testing::Answer()> answer) const {
    return pass([answer = std::move(answer)](const kq_testing::Recorded&) { return answer(); });
  }
  // A handler that waits at the gate, then answers the request as `inner` does.
  kq_testing::Handler pass(kq_testing::Handler inner) const {
    return [state = state_, inner = std::move(inner)](const kq_testing::Recorded& request) {
      std::unique_lock lock(state->mutex);
      ++state->arrived;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->open; });
      lock.unlock();
      return inner(request);
    };
  }

  // The held requests and every later one go through.
  void open() const {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

  // Requests that have reached the gate so far.
  size_t arrived() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrived;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    size_t arrived = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kq_menubar::testing
