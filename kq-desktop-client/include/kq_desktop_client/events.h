// The event listener: keeps the client connected to the service's event socket for as long as
// the application runs, tells a callback when the socket opens, when the service announces
// changes and when a connection is over, and reconnects after a pause that grows while the socket
// keeps failing.
//
// Thread and lifetime: `run` is one task on the executor that polls it (the UI thread); it has no
// thread of its own and no lock. Its pauses and the time a socket stayed open count on that
// executor's clock. It owns the callback, the receiving end of its client channel and, while
// connected, the open stream; it ends when every sender of the channel is gone and the channel is
// empty. The callback is called synchronously from the task, one event at a time, and never after
// `run` has completed.
#pragma once

#include <kq_core/proto/events.h>
#include <kq_core/result.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>
#include <kq_service_client/client.h>
#include <kq_service_client/error.h>
#include <kq_service_client/events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kq_desktop_client::events {

using kq_core::proto::events::ChangeKind;
using kq_core::proto::events::ServerEvent;
using kq_service_client::client::ServiceClient;
using kq_service_client::error::ClientError;

inline constexpr std::string_view kTarget = "kq_desktop_client::events";

namespace listener_event {
// The event socket of the current connection has just opened.
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
// The service announced changes.
struct Changed {
  std::vector<ChangeKind> kinds;
  friend bool operator==(const Changed&, const Changed&) = default;
};
// The current connection, or the attempt to open it, is over, whatever the reason.
struct Ended {
  friend bool operator==(const Ended&, const Ended&) = default;
};
}  // namespace listener_event

// Per connection the callback sees Connected, any number of Changed, then Ended; or Ended alone
// when the socket did not open.
struct ListenerEvent
    : std::variant<listener_event::Connected, listener_event::Changed, listener_event::Ended> {
  using Connected = listener_event::Connected;
  using Changed = listener_event::Changed;
  using Ended = listener_event::Ended;
  using variant::variant;
};

using OnEvent = std::function<void(const ListenerEvent&)>;
// Each value holds the client to use from now on, or none to drop any connection and wait.
using Clients = kq_runtime::channel::Receiver<std::optional<ServiceClient>>;

// An open event stream as the listener reads it: the next event, or none at its end.
class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual kq_runtime::task::Task<std::optional<ServerEvent>> next() = 0;
  // After the end: whether the service broke the WebSocket protocol.
  virtual bool broken() const { return false; }
};

using Opened = kq_core::Result<std::unique_ptr<EventSource>, ClientError>;
// How a connection is opened for a client. The real one opens the service's event socket; tests
// put a scripted one in its place.
using Connector = std::function<kq_runtime::task::Task<Opened>(ServiceClient)>;

// `ServiceClient::events`, with the socket's limits.
Connector socket_connector(kq_service_client::events::Limits limits = {});

// How one connection went.
struct Outcome {
  uint64_t open_seconds = 0;  // whole seconds the socket was open; 0 when it never opened
  bool message = false;       // whether at least one message arrived
  bool broken = false;        // whether it ended because the service broke the WebSocket protocol
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The pause before the next connection and the new count of consecutive failures: 1 s after a
// connection that lasted at least 10 s or delivered a message (count back to 0); otherwise
// 30 s doubled per earlier failure, at most 300 s. A connection that the service broke is a
// failure however long it lasted and whatever it delivered: a service that sends a good message
// and then a broken frame would otherwise be asked to reconnect every second.
struct Pause {
  uint32_t failures = 0;
  uint64_t seconds = 0;
  friend bool operator==(const Pause&, const Pause&) = default;
};
Pause pause_after(uint32_t failures, const Outcome& outcome);

// One connection with `client`, read until its end. Everything is taken by value: the task
// may outlive the caller's arguments (`run` hands it a callback that forwards to its own).
kq_runtime::task::Task<Outcome> listen(ServiceClient client, OnEvent on_event, Connector connect);

// The listener. Completes when the channel has closed.
kq_runtime::task::Task<void> run(Clients clients, OnEvent on_event,
                                 Connector connect = socket_connector());

}  // namespace kq_desktop_client::events
