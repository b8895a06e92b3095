// The dispatcher's context on the core rig: a recording window, a poll queue the test reads, a
// recording browser opener, and a way to run one operation to its end.
#pragma once

#include <kq_core/wire.h>
#include <kq_desktop_client/system.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>
#include <kq_testing/stateful.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rig.h"

namespace kq_menubar::testing {

struct ActionsRig : Rig {
  std::shared_ptr<kq_platform::fake_window::FakeWindow> window =
      std::make_shared<kq_platform::fake_window::FakeWindow>();
  std::shared_ptr<kq_desktop_client::system::RecordingLauncher> launcher =
      std::make_shared<kq_desktop_client::system::RecordingLauncher>();
  std::pair<poll::Sender, poll::Receiver> poll_queue = kq_runtime::channel::channel<PollCmd>();
  actions::Ctx ctx{poll_queue.first, window, shared, launcher};

  // Starts `task` and runs the main thread's work until it has finished.
  void run(kq_runtime::task::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    auto wrapper = [](kq_runtime::task::Task<void> inner,
                      std::shared_ptr<bool> flag) -> kq_runtime::task::Task<void> {
      co_await std::move(inner);
      *flag = true;
    };
    kq_runtime::task::spawn(executor, wrapper(std::move(task), done));
    settle([&] { return *done; });
  }
  void handle(Action action) { run(ctx.handle(std::move(action))); }

  // The poll commands sent so far, taken off the queue.
  std::vector<PollCmd> polls() {
    std::vector<PollCmd> out;
    while (auto cmd = poll_queue.second.try_recv()) out.push_back(*cmd);
    return out;
  }

  // The requests the service received, as "METHOD path body".
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
};

}  // namespace kq_menubar::testing
