// The event-socket driver: keeps the event listener connected with a client for the current
// service URL and device token, and turns what the listener reports into the `live` flag and
// immediate polls.
//
// Thread and lifetime: one long-lived task on the main thread with two parts, the command loop
// (each reconnect command becomes a fresh client, or none, for the listener) and the listener
// itself; its callback runs inside the task. It ends when the event-socket queue has closed and
// the listener has finished.
#pragma once

#include <kq_desktop_client/events.h>
#include <kq_desktop_client/settings.h>
#include <kq_menubar/poll.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::state {
class Shared;
}

namespace kq_menubar::events {

inline constexpr std::string_view kTarget = "kq_menubar::events";

enum class EventsCmd : uint8_t {
  Reconnect,  // build a client from the current settings and token and hand it to the listener
};

// The event-socket queue: unbounded, many senders, one receiver (the driver).
using Sender = kq_runtime::channel::Sender<EventsCmd>;
using Receiver = kq_runtime::channel::Receiver<EventsCmd>;

// What the event socket is opened for: the base URL (the service URL trimmed of white space and
// of every trailing "/") and the device token.
struct ConnectionKey {
  std::string base_url;
  std::optional<std::string> token;
  friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
};
ConnectionKey connection_key(const kq_desktop_client::settings::Settings& settings,
                             const std::optional<std::string>& token);

// Sends one `Reconnect` in the first flush and again whenever the connection key of `shared`
// changes; a settings change that leaves the key alone sends none. Creates a memo and an effect
// in the current reactive scope, which they live as long as.
void reconnect_on_change(const state::Shared& shared, Sender commands);

// `connect` opens one connection for the listener (tests script it).
kq_runtime::task::Task<void> run(
    Receiver commands, state::Shared shared, poll::Sender poll,
    kq_desktop_client::events::Connector connect = kq_desktop_client::events::socket_connector());

}  // namespace kq_menubar::events

namespace kq_menubar {
using events::EventsCmd;
}  // namespace kq_menubar
