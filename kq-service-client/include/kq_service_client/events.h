// The service's event socket: opening it for one service client and reading it message by
// message, each text message read as a `ServerEvent`.
//
// Nothing here retries or remembers anything beyond the open connection: reconnecting and what to
// do with the messages belong to the event listener. The operations are tasks of the caller's
// executor; the WebSocket work runs on the transport's I/O thread and resumes the task through
// the executor's inbox. The opening's limit counts on the real monotonic clock, the silence limit
// on `Limits::silence_clock`.
#pragma once

#include <kq_core/proto/events.h>
#include <kq_core/result.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/task.h>
#include <kq_service_client/client.h>
#include <kq_service_client/error.h>
#include <kq_service_client/websocket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kq_service_client::events {

using client::Outcome;
using client::ServiceClient;
using error::ClientError;
using kq_core::proto::events::ServerEvent;

inline constexpr std::string_view kTarget = "kq_service_client::events";
inline constexpr std::string_view kPath = "/api/v1/events";
inline constexpr std::string_view kSubprotocol = "kq.v1";

struct Limits {
  // From a ready opening request to an open socket: name look-up, TCP, TLS and the handshake.
  std::chrono::milliseconds open{10000};
  // How long a read waits without any frame at all before it gives up on the socket.
  std::chrono::milliseconds silence{60000};
  const kq_runtime::clock::Clock* silence_clock = &kq_runtime::clock::real_clock();
};

class EventStream;

namespace detail {
// The opening with what it needs taken by value.
kq_runtime::task::Task<Outcome<EventStream>> open(client::ServiceUrl url, std::string token,
                                                  Limits limits);
}  // namespace detail

// An open event socket. Move-only; dropping it drops the connection without a close frame.
// One task reads it at a time.
class EventStream {
 public:
  EventStream(EventStream&&) noexcept = default;
  EventStream& operator=(EventStream&&) noexcept = default;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() = default;

  // The next message as a `ServerEvent`, or none at the end of the stream: a close frame, the
  // end of the connection, a read error (DEBUG "event socket failed") or the silence limit
  // without any frame (DEBUG "event socket silent, giving up"). After the end the stream is
  // dropped, not read again.
  kq_runtime::task::Task<std::optional<ServerEvent>> next();

  // After the end: whether the service broke the WebSocket protocol (or sent a message beyond its
  // size limit), so that the connection was failed rather than closed.
  bool broken() const { return broken_; }

 private:
  friend kq_runtime::task::Task<Outcome<EventStream>> detail::open(client::ServiceUrl, std::string,
                                                                   Limits);
  EventStream(std::unique_ptr<websocket::Connection> connection, std::chrono::milliseconds silence)
      : connection_(std::move(connection)), silence_(silence) {}

  std::unique_ptr<websocket::Connection> connection_;
  std::chrono::milliseconds silence_;
  bool broken_ = false;
};

// The socket URL for a base URL: trimmed of white space and of every trailing "/", then
// "https://" (any letter case) becomes "wss://" and "http://" becomes "ws://" when a host-part
// follows; "/api/v1/events" is appended. Otherwise `InvalidUrl` with the base URL unchanged.
kq_core::Result<std::string, ClientError> socket_url(std::string_view base_url);

// Opens the event socket of `client` (`ServiceClient::events` with adjustable limits).
kq_runtime::task::Task<Outcome<EventStream>> open(ServiceClient client, Limits limits = {});

// A message text as a `ServerEvent`; an unreadable one is logged (DEBUG "unreadable event
// message") and read as `Unknown`.
ServerEvent parse(std::string_view text);

// A failed opening other than the deadline: 401 is `Unauthorized`, 404 `NotFound`
// ("/api/v1/events"), anything else is logged (DEBUG "event socket connect failed") and
// `EventSocket`.
ClientError connect_error(const websocket::OpenError& failure);

}  // namespace kq_service_client::events
