// kq-service-client: the one door through which the program talks to the time-tracking service.
//
// A `ServiceClient` holds the service's base URL, the device token and the UI language, and the
// HTTP settings (timeouts, user agent). It is a cheap value: callers build one for every poll,
// action and event-socket connection. Nothing here retries; every operation sends one request and
// reports the outcome as the record or a `ClientError`.
//
// The asynchronous operations are tasks of the caller's executor; the transfers run on the HTTP
// transport's I/O thread and resume the task through the executor's inbox. A task keeps what it
// needs by value, so the client may go away while its requests are in flight.
#pragma once

#include <kq_core/activity.h>
#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/proto/versions.h>
#include <kq_core/result.h>
#include <kq_core/ticket.h>
#include <kq_core/url.h>
#include <kq_core/wire.h>
#include <kq_i18n/lang.h>
#include <kq_runtime/task.h>
#include <kq_service_client/device_login.h>
#include <kq_service_client/error.h>
#include <kq_service_client/http.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_service_client::events {
class EventStream;
}

namespace kq_service_client::client {

using error::ClientError;

template <class T>
using Outcome = kq_core::Result<T, ClientError>;
template <class T>
using Async = kq_runtime::task::Task<Outcome<T>>;

inline constexpr std::string_view kUserAgent = "kq-service-client/1.3.31";
inline constexpr std::string_view kTarget = "kq_service_client::client";

// The HTTP settings of every client: 5 s to connect, 20 s per request, our user agent.
http::Options default_http_options();

// The empty success of operations whose answer is only a status.
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};

// The service's base URL, read and checked once: the text every request URL is built on and its
// parsed form. Settings, the service client and the event socket all take it from here.
//
// The device token goes wherever a request URL leads, so every reader of that URL must find the
// same host and port in it: our parser, libcurl, the WebSocket layer, the browser. Readers differ
// on user information, backslashes, missing or extra slashes after the scheme and characters the
// URL Standard strips or tolerates inside, so a text with any of them is no service URL at all;
// and requests carry the parser's serialisation, never the text as typed.
class ServiceUrl {
 public:
  // The text as entered, for names and messages: white space trimmed from both ends, then every
  // trailing "/" removed. A view into `text`; letter case unchanged; nothing checked.
  static std::string_view base_of(std::string_view text);

  // `base_of(text)` when it is an absolute http or https URL with a host, written plainly:
  // "http://" or "https://" (any letter case) directly followed by the host, no user information,
  // no backslash, no space or control character anywhere. Otherwise nullopt.
  static std::optional<ServiceUrl> parse(std::string_view text);

  // "https://Time.Example/base": no trailing "/", as entered otherwise.
  const std::string& base() const { return base_; }
  const kq_core::url::Url& parsed() const { return parsed_; }

  // The URL of a request: the base text followed by `path_and_query`, as the parser serialises
  // it (scheme and host in lower case, the path prefix kept). Empty, which no transport sends,
  // should it name another host or port than the base, or should the path hold a dot segment
  // (`kq_core::url::is_dot_segment`), which the parser would resolve to another path.
  std::string request_url(std::string_view path_and_query) const;

 private:
  ServiceUrl(std::string base, kq_core::url::Url parsed)
      : base_(std::move(base)), parsed_(std::move(parsed)) {}

  std::string base_;
  kq_core::url::Url parsed_;
};

class ServiceClient {
 public:
  // Validates the URL (`ServiceUrl::parse`) and builds the HTTP settings. Sends nothing.
  // `http_options` exists for tests that shorten the timeouts.
  static Outcome<ServiceClient> create(std::string_view url, std::string token,
                                       http::Options http_options = default_http_options());
  // The same with a URL already checked.
  static Outcome<ServiceClient> create(ServiceUrl url, std::string token,
                                       http::Options http_options = default_http_options());

  const ServiceUrl& url() const { return url_; }
  const std::string& base_url() const { return url_.base(); }
  const std::string& token() const { return token_; }
  kq_i18n::Lang lang() const { return lang_; }
  void set_lang(kq_i18n::Lang lang) { lang_ = lang; }
  const http::HttpClient& http() const { return http_; }

  // A request of `method` for base URL + `path`, with accept and accept-language.
  http::Request anonymous_request(std::string_view method, std::string_view path) const;
  // The same with "authorization: Bearer <token>", marked sensitive.
  http::Request request(std::string_view method, std::string_view path) const;

  // Sends the request, maps the status, reads the whole body as a `T`.
  template <class T>
  Async<T> json(http::Request request, std::string path) const;
  // An authenticated request with `body` written as compact JSON, then as `json`.
  template <class T, class B>
  Async<T> json_with(std::string_view method, std::string path, const B& body) const;

  Async<kq_core::proto::StateView> state() const;
  Async<kq_core::activity::ActivityResponse> activity(uint32_t limit) const;
  Async<kq_core::proto::versions::VersionsResponse> versions() const;
  Async<kq_core::proto::MeDto> me() const;
  Async<kq_core::proto::StateView> start_timer(const kq_core::ids::TicketKey& key) const;
  Async<kq_core::proto::StateView> stop_timer(std::optional<kq_core::entry::EntryId> entry,
                                              std::optional<kq_core::Instant> at) const;
  Async<kq_core::proto::StateView> start_working_time() const;
  Async<kq_core::proto::StateView> stop_working_time(std::optional<kq_core::entry::EntryId> entry,
                                                     std::optional<kq_core::Instant> at) const;
  Async<kq_core::entry::TimeEntry> book(const kq_core::proto::BookRequest& request) const;
  Async<kq_core::ticket::TrackedView> track(const kq_core::ids::TicketKey& key) const;
  Async<Done> untrack(const kq_core::ids::TicketKey& key) const;

  // The two device-authorization requests (no device token): POST /api/v1/device-auth with the
  // device's name and kind, and POST /api/v1/device-auth/token with the device code. Raw answers
  // whose status the caller judges; never an error.
  kq_runtime::task::Task<device_login::LoginAnswer> device_login_start(
      std::string name, kq_core::proto::DeviceKind kind) const;
  kq_runtime::task::Task<device_login::LoginAnswer> device_login_poll(
      std::string device_code) const;

  // Opens the service's event socket (kq_service_client/events.h, which callers include).
  Async<kq_service_client::events::EventStream> events() const;

 private:
  ServiceClient(ServiceUrl url, std::string token, http::HttpClient http)
      : url_(std::move(url)), token_(std::move(token)), http_(std::move(http)) {}

  ServiceUrl url_;
  std::string token_;
  http::HttpClient http_;
  kq_i18n::Lang lang_ = kq_i18n::Lang::En;
};

// Sends one request and reads the whole answer, whatever its status. A failure to send is
// logged (DEBUG "service request failed") and, like a body that cannot be read, `Unreachable`;
// an answer is logged as DEBUG "service response" with its status and size.
kq_runtime::task::Task<Outcome<http::Response>> execute(http::HttpClient http,
                                                        http::Request request, std::string path);

// 2xx: success; 401: Unauthorized; 404: NotFound(path); any other status: Service with the
// body's ApiError, or with error "http" and the status's reason phrase ("unexpected status").
kq_core::Result<void, ClientError> check_status(unsigned status, std::string_view body,
                                                std::string_view path);

// The request with `body` as its JSON body ("content-type: application/json").
http::Request with_json_body(http::Request request, std::string body);

// `data` as one segment of a request path: every byte but ASCII letters and digits
// percent-encoded. Nullopt for data no segment can carry, as the path would name another
// endpoint: empty data names the collection, and "." and ".." stay dot segments for the URL
// parser even encoded ("%2E", "%2E%2E"), resolved to the parent or the one above it. Every path
// built from service or user data makes its segments here.
std::optional<std::string> path_segment(std::string_view data);

// "/api/v1/tracked/" followed by the key as one path segment (`path_segment`). A key that cannot
// be one ("", ".", "..") is `Unexpected` with the path it would have had and "invalid ticket
// key: {}" for its message; nothing may be sent for it.
Outcome<std::string> untrack_path(const kq_core::ids::TicketKey& key);

namespace detail {

template <class T>
kq_runtime::task::Task<Outcome<T>> json(http::HttpClient http, http::Request request,
                                        std::string path) {
  Outcome<http::Response> answer = co_await execute(std::move(http), std::move(request), path);
  if (!answer.ok()) co_return kq_core::Err(std::move(answer).error());
  if (auto status = check_status(answer->status, answer->body, path); !status.ok())
    co_return kq_core::Err(std::move(status).error());
  auto decoded = kq_core::wire::decode<T>(answer->body);
  if (!decoded.ok())
    co_return kq_core::Err(ClientError(ClientError::Unexpected{path, std::move(decoded).error()}));
  co_return std::move(decoded).value();
}

}  // namespace detail

template <class T>
Async<T> ServiceClient::json(http::Request request, std::string path) const {
  return detail::json<T>(http_, std::move(request), std::move(path));
}

template <class T, class B>
Async<T> ServiceClient::json_with(std::string_view method, std::string path, const B& body) const {
  http::Request req = with_json_body(request(method, path), kq_core::wire::encode(body, 128));
  return json<T>(std::move(req), std::move(path));
}

}  // namespace kq_service_client::client
