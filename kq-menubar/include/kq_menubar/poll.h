// The poll loop: keeps the shared state in step with the service. Each cycle reads the state
// document and the activity feed, sets the connection state, and now and then checks the versions
// feed for a newer build.
//
// Thread and lifetime: one long-lived task on the main thread, fed by the unbounded poll queue;
// it owns its failure count, the time of the last update check and whether an update answer is
// owed, and shares everything else through `Shared`. Between cycles it sleeps for the poll
// interval (5 s while the window is shown, at least 300 s while the event socket is live, else
// the configured seconds), or for the failure back-off (30 s doubling to at most 300 s), or,
// without a service client, until the next command; any command cuts the sleep short. It ends
// when the queue closes.
#pragma once

#include <kq_runtime/channel.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/task.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kq_menubar::state {
class Shared;
}

namespace kq_menubar::poll {

inline constexpr std::string_view kTarget = "kq_menubar::poll";

enum class PollCmd : uint8_t {
  Now,          // poll now
  CheckUpdate,  // poll now and check for an update, answering in the message bar
};

// The poll queue: unbounded, many senders, one receiver (the loop).
using Sender = kq_runtime::channel::Sender<PollCmd>;
using Receiver = kq_runtime::channel::Receiver<PollCmd>;

// The sleep chosen at the end of a cycle; none: until the next command.
using NextWait = std::optional<kq_runtime::clock::Duration>;

// The failure back-off after `failures` consecutive failed polls (at least 1): 30 s doubling per
// further failure, at most 300 s.
kq_runtime::clock::Duration backoff(uint32_t failures);

// Called at the end of every cycle with the sleep it chose; tests synchronise on it.
using OnCycle = std::function<void(const NextWait&)>;

kq_runtime::task::Task<void> run(Receiver commands, state::Shared shared, OnCycle on_cycle = {});

}  // namespace kq_menubar::poll

namespace kq_menubar {
using poll::PollCmd;
}  // namespace kq_menubar
