/*
 * Opens the event socket and turns its messages into typed events. Opening derives the socket URL
 * from the base URL, checks the token, and awaits the callback-driven connection through a
 * one-shot completion; reading a message works the same way. Failures to open come back as
 * ClientError values, whereas a stream that ends, fails or falls silent yields an empty optional.
 * Of those endings only a protocol violation leaves a mark, the broken_ flag.
 */
#include <kq_core/text.h>
#include <kq_core/wire.h>
#include <kq_log/log.h>
#include <kq_runtime/bridge.h>
#include <kq_service_client/events.h>

#include <utility>

namespace kq_service_client::events {

using kq_core::Err;

namespace {

// Whether "Bearer " + token can be sent as a header value: no byte below 0x20 but tab, no DEL.
bool sendable(std::string_view token) {
  // Read as unsigned char so that bytes from 0x80 up are not taken for control characters. An
  // empty token passes.
  for (unsigned char c : token) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

kq_core::Result<std::string, ClientError> socket_url(std::string_view base_url) {
  std::string_view text = kq_core::text::trim(base_url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  struct Scheme {
    std::string_view from;
    std::string_view to;
  };
  for (const Scheme& scheme : {Scheme{"https://", "wss://"}, Scheme{"http://", "ws://"}}) {
    if (!kq_core::text::starts_with_ignoring_ascii_case(text, scheme.from)) continue;
    std::string_view rest = text.substr(scheme.from.size());
    // With no host after the scheme, leaving the loop leads to the error below, which carries the
    // caller's untrimmed text.
    if (rest.empty() || rest.front() == '/') break;
    return std::string(scheme.to) + std::string(rest) + std::string(kPath);
  }
  return Err(ClientError(ClientError::InvalidUrl{std::string(base_url)}));
}

// An unreadable message becomes Unknown instead of an error, so it does not end the stream.
ServerEvent parse(std::string_view text) {
  auto read = kq_core::wire::decode<ServerEvent>(text);
  if (read.ok()) return std::move(read).value();
  KQ_LOG_DEBUG(kTarget, "unreadable event message",
               kq_log::display("error", read.error().display()));
  return ServerEvent::Unknown{};
}

// Only a rejection with 401 or 404 gets a kind of its own; other statuses join the remaining
// failures as EventSocket, and only those are logged here.
ClientError connect_error(const websocket::OpenError& failure) {
  if (failure.kind == websocket::OpenError::Kind::Rejected) {
    if (failure.status == 401) return ClientError::Unauthorized{};
    if (failure.status == 404) return ClientError::NotFound{std::string(kPath)};
  }
  KQ_LOG_DEBUG(kTarget, "event socket connect failed", kq_log::display("error", failure.text));
  return ClientError::EventSocket{failure.text};
}

namespace detail {

kq_runtime::task::Task<Outcome<EventStream>> open(client::ServiceUrl base, std::string token,
                                                  Limits limits) {
  // The base URL was checked when the client was made, so its socket URL is usable too.
  auto url = socket_url(base.base());
  if (!url.ok()) co_return Err(std::move(url).error());
  // A token that cannot stand in a header is reported like one the service refused, without
  // opening a connection.
  if (!sendable(token)) co_return Err(ClientError(ClientError::Unauthorized{}));

  // The values follow the field order of OpenRequest. The subprotocol appears twice: the header
  // asks for it, and the separate field is what the answer is checked against.
  websocket::OpenRequest request{std::move(url).value(),
                                 {{"Sec-WebSocket-Protocol", std::string(kSubprotocol)},
                                  {"Authorization", "Bearer " + token},
                                  {"User-Agent", std::string(client::kUserAgent)}},
                                 std::string(kSubprotocol),
                                 limits.open,
                                 limits.silence_clock};
  using Opened = kq_core::Result<std::unique_ptr<websocket::Connection>, websocket::OpenError>;
  auto [done, pending] = kq_runtime::bridge::completion<Opened>();
  websocket::Connection::open(std::move(request),
                              [done = done](Opened opened) { done.complete(std::move(opened)); });
  std::optional<Opened> opened = co_await std::move(pending);
  // Empty when the completion never ran, for example because the I/O thread was stopped during the
  // opening.
  if (!opened) {
    co_return Err(ClientError(ClientError::EventSocket{"the opening was abandoned"}));
  }
  if (!opened->ok()) {
    const websocket::OpenError& failure = opened->error();
    // Gives the same error kind as connect_error would, but without its log line.
    if (failure.kind == websocket::OpenError::Kind::Timeout)
      co_return Err(ClientError(ClientError::EventSocket{failure.text}));
    // The error names the base URL, not the socket URL derived from it.
    if (failure.kind == websocket::OpenError::Kind::InvalidUrl)
      co_return Err(ClientError(ClientError::InvalidUrl{base.base()}));
    co_return Err(connect_error(failure));
  }
  KQ_LOG_DEBUG(kTarget, "event socket connected");
  co_return EventStream(std::move(*opened).value(), limits.silence);
}

}  // namespace detail

kq_runtime::task::Task<Outcome<EventStream>> open(ServiceClient client, Limits limits) {
  return detail::open(client.url(), client.token(), limits);
}

// Each call starts one read, and the connection allows one at a time, so a task must finish before
// the next call. The task uses this stream after it resumes, so the stream must outlive it. An
// empty result means no further events.
kq_runtime::task::Task<std::optional<ServerEvent>> EventStream::next() {
  auto [done, pending] = kq_runtime::bridge::completion<websocket::Message>();
  connection_->next(
      silence_, [done = done](websocket::Message message) { done.complete(std::move(message)); });
  std::optional<websocket::Message> message = co_await std::move(pending);
  if (!message) co_return std::nullopt;
  switch (message->kind) {
    case websocket::Message::Kind::Text:
      co_return parse(message->data);
    case websocket::Message::Kind::End:
      co_return std::nullopt;
    case websocket::Message::Kind::Broken:
      // Set before joining the plain failure case, because the empty result alone would not tell
      // the two apart.
      broken_ = true;
      [[fallthrough]];
    case websocket::Message::Kind::Failed:
      KQ_LOG_DEBUG(kTarget, "event socket failed", kq_log::display("error", message->data));
      co_return std::nullopt;
    case websocket::Message::Kind::Silent:
      KQ_LOG_DEBUG(kTarget, "event socket silent, giving up");
      co_return std::nullopt;
  }
  co_return std::nullopt;
}

}  // namespace kq_service_client::events

namespace kq_service_client::client {

kq_runtime::task::Task<Outcome<kq_service_client::events::EventStream>> ServiceClient::events()
    const {
  return kq_service_client::events::open(*this);
}

}  // namespace kq_service_client::client
