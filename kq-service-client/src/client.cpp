/*
 * Turns calls on a service client into HTTP requests, and transport failures and error statuses
 * into ClientError values. A base URL is checked and parsed once; each request URL is then joined
 * onto it, parsed again and compared with it, so that a request cannot leave the base's scheme,
 * host and port. Authenticated requests are anonymous ones with the bearer token added. The path
 * travels beside the request as plain text, because logs and error values name it. Requests are
 * built before a task is returned, and the tasks here own copies of what they use.
 */
#include <kq_core/error.h>
#include <kq_core/proto/device_auth.h>
#include <kq_core/text.h>
#include <kq_core/url.h>
#include <kq_log/log.h>
#include <kq_service_client/client.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kq_service_client::client {

namespace {

using kq_core::Err;

// Whether every URL reader finds the host the parser finds: the scheme's "//" followed by the
// host, nothing that could be read as user information, no byte that one reader drops or
// rewrites and another takes as a boundary.
bool plainly_written(std::string_view base) {
  // The bytes are read as unsigned char, so those from 0x80 up pass this test. Read as a signed
  // char they would be negative, compare below 0x20 and be refused.
  for (const unsigned char c : base) {
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  }
  std::string_view rest;
  // The scheme may be in any letter case, but both slashes must be written out: "https:host" and
  // "https:/host" end in the last branch even if a lenient parser would find a host in them.
  if (kq_core::text::starts_with_ignoring_ascii_case(base, "https://")) {
    rest = base.substr(8);
  } else if (kq_core::text::starts_with_ignoring_ascii_case(base, "http://")) {
    rest = base.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') == std::string_view::npos;
}

}  // namespace

std::string_view ServiceUrl::base_of(std::string_view text) {
  std::string_view base = kq_core::text::trim(text);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

std::optional<ServiceUrl> ServiceUrl::parse(std::string_view text) {
  const std::string_view base = base_of(text);
  // The spelling is checked before the parser runs, because the parsed form no longer shows how
  // the text was written.
  if (!plainly_written(base)) return std::nullopt;
  auto parsed = kq_core::url::parse(base);
  // The parser's own view must agree with the textual check: one of the two schemes, a host, and
  // no user name or password.
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https") ||
      parsed->host.empty() || !parsed->username.empty() || !parsed->password.empty()) {
    return std::nullopt;
  }
  // Both forms are kept: request_url appends to the text and compares the outcome with the parsed
  // form.
  return ServiceUrl(std::string(base), std::move(parsed).value());
}

// Gives an empty string, not an error value, when the path holds a dot segment or when the joined
// URL does not parse or names another scheme, host or port. Callers store the result in the
// request as it is.
std::string ServiceUrl::request_url(std::string_view path_and_query) const {
  // Segments made from data come from `path_segment`, which refuses dot segments; should one slip
  // through all the same, the parser would resolve it and the request would name another endpoint.
  const std::string_view path = path_and_query.substr(0, path_and_query.find_first_of("?#"));
  // Looks at each piece between slashes, the query and fragment left out. For "/api/v1" (7 bytes)
  // the pieces are "", "api" and "v1": the last find gives npos, which is clamped to 7, so start
  // becomes 8 and the loop ends. The "<=" also covers the empty piece after a final slash.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (kq_core::url::is_dot_segment(path.substr(start, end - start))) return {};
    start = end + 1;
  }
  auto parsed = kq_core::url::parse(base_ + std::string(path_and_query));
  // A path that starts with "/" ends the authority, so this is the base's host and port; a
  // request must never leave for another, so it is checked all the same.
  if (!parsed.ok() || parsed->scheme != parsed_.scheme || parsed->host != parsed_.host ||
      parsed->port != parsed_.port) {
    return {};
  }
  // The parsed URL is written out again instead of returning the joined text, so what was compared
  // above is what gets sent.
  return parsed->href();
}

// Makes one path segment from arbitrary data, or nothing when no usable one exists. An empty
// segment is refused because the path would then stop at the collection's slash. The dot-segment
// test runs on the encoded text, the form that ends up in the path.
std::optional<std::string> path_segment(std::string_view data) {
  std::string segment = kq_core::url::percent_encode_alphanumeric(data);
  if (segment.empty() || kq_core::url::is_dot_segment(segment)) return std::nullopt;
  return segment;
}

http::Options default_http_options() {
  http::Options options;
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(20);
  options.user_agent = std::string(kUserAgent);
  return options;
}

Outcome<ServiceClient> ServiceClient::create(std::string_view url, std::string token,
                                             http::Options http_options) {
  std::optional<ServiceUrl> parsed = ServiceUrl::parse(url);
  // The error carries the caller's text as given, not the trimmed base.
  if (!parsed) return Err(ClientError(ClientError::InvalidUrl{std::string(url)}));
  return create(std::move(*parsed), std::move(token), std::move(http_options));
}

Outcome<ServiceClient> ServiceClient::create(ServiceUrl url, std::string token,
                                             http::Options http_options) {
  // The transport can fail to be set up before any request exists; that is reported as
  // Unreachable, the same kind a failed transfer gets.
  auto http = http::HttpClient::create(std::move(http_options));
  if (!http.ok()) return Err(ClientError(ClientError::Unreachable{http.error().text}));
  return ServiceClient(std::move(url), std::move(token), std::move(http).value());
}

http::Request ServiceClient::anonymous_request(std::string_view method,
                                               std::string_view path) const {
  http::Request request;
  request.method = std::string(method);
  request.url = url_.request_url(path);
  request.set_header("accept", "application/json");
  request.set_header("accept-language", std::string(lang_.tag()));
  return request;
}

// Calls that must not carry the token, such as versions and the device login, start from
// anonymous_request instead.
http::Request ServiceClient::request(std::string_view method, std::string_view path) const {
  http::Request req = anonymous_request(method, path);
  req.set_header("authorization", "Bearer " + token_, /*sensitive=*/true);
  return req;
}

// Runs one transfer and logs path, status and size, but not the body. Any HTTP status counts as
// success here, a 500 included; judging it is left to check_status. The parameters are taken by
// value because the coroutine suspends and its caller's variables may be gone when it resumes.
kq_runtime::task::Task<Outcome<http::Response>> execute(http::HttpClient http,
                                                        http::Request request, std::string path) {
  // A named argument: g++ 12 destroys a braced temporary in a co_await expression twice.
  http::FailureLog log{std::string(kTarget), "service request failed", path};
  http::Exchanged outcome =
      co_await http::exchange(std::move(http), std::move(request), std::move(log));
  if (!outcome.ok()) co_return Err(ClientError(ClientError::Unreachable{outcome.error().text}));
  http::Response response = std::move(outcome).value();
  KQ_LOG_DEBUG(kTarget, "service response", kq_log::display("path", path),
               kq_log::number("status", response.status),
               kq_log::number("bytes", static_cast<uint64_t>(response.body.size())));
  co_return std::move(response);
}

// Success is 200 to 299 only, so a redirect, which the transport does not follow, is a failure
// too. 401 and 404 are decided before the body is read, so an error document sent with them is
// ignored.
kq_core::Result<void, ClientError> check_status(unsigned status, std::string_view body,
                                                std::string_view path) {
  if (status >= 200 && status <= 299) return {};
  if (status == 401) return Err(ClientError(ClientError::Unauthorized{}));
  if (status == 404) return Err(ClientError(ClientError::NotFound{std::string(path)}));
  const auto code = static_cast<uint16_t>(status);
  // A readable error document supplies its own code and message. Otherwise the code is "http" and
  // the message is the reason phrase, for example "Too Many Requests" for 429, or "unexpected
  // status" when there is none.
  if (auto api_error = kq_core::proto::read_api_error(body)) {
    return Err(ClientError(
        ClientError::Service{code, std::move(api_error->error), std::move(api_error->message)}));
  }
  std::string_view reason = http::reason_phrase(status);
  return Err(ClientError(ClientError::Service{
      code, "http", reason.empty() ? std::string("unexpected status") : std::string(reason)}));
}

Outcome<std::string> untrack_path(const kq_core::ids::TicketKey& key) {
  constexpr std::string_view collection = "/api/v1/tracked/";
  if (std::optional<std::string> segment = path_segment(key.str()))
    return std::string(collection) + *segment;
  // The key came from the service, which should never have made it: an unexpected answer,
  // reported as a document reader reports a key it cannot use.
  const kq_core::error::Error bad = kq_core::error::Error::InvalidTicketKey{key.str()};
  // This path is only reported, never requested, so it may hold a key that path_segment has just
  // refused.
  return Err(ClientError(ClientError::Unexpected{
      std::string(collection) + kq_core::url::percent_encode_alphanumeric(key.str()),
      kq_core::wire::DecodeError{bad.display()}}));
}

Async<kq_core::proto::StateView> ServiceClient::state() const {
  return json<kq_core::proto::StateView>(request("GET", "/api/v1/state"), "/api/v1/state");
}

Async<kq_core::activity::ActivityResponse> ServiceClient::activity(uint32_t limit) const {
  http::Request req = request("GET", "/api/v1/activity");
  // Replaces the URL with one that has the query, while the path handed on below stays bare: a
  // limit of 50 is sent as "?limit=50" but is not part of the reported path.
  req.url = url_.request_url("/api/v1/activity?limit=" + std::to_string(limit));
  return json<kq_core::activity::ActivityResponse>(std::move(req), "/api/v1/activity");
}

Async<kq_core::proto::versions::VersionsResponse> ServiceClient::versions() const {
  return json<kq_core::proto::versions::VersionsResponse>(
      anonymous_request("GET", "/api/v1/versions"), "/api/v1/versions");
}

Async<kq_core::proto::MeDto> ServiceClient::me() const {
  return json<kq_core::proto::MeDto>(request("GET", "/api/v1/me"), "/api/v1/me");
}

Async<kq_core::proto::StateView> ServiceClient::start_timer(
    const kq_core::ids::TicketKey& key) const {
  return json_with<kq_core::proto::StateView>("POST", "/api/v1/timers/start",
                                              kq_core::proto::StartTimerRequest{key});
}

Async<kq_core::proto::StateView> ServiceClient::stop_timer(
    std::optional<kq_core::entry::EntryId> entry, std::optional<kq_core::Instant> at) const {
  return json_with<kq_core::proto::StateView>("POST", "/api/v1/timers/stop",
                                              kq_core::proto::StopRequest{entry, at});
}

// The body is a ready-made constant, so the request is put together here instead of encoding a
// request struct through json_with.
Async<kq_core::proto::StateView> ServiceClient::start_working_time() const {
  return json<kq_core::proto::StateView>(
      with_json_body(request("POST", "/api/v1/working-time/start"),
                     std::string(kq_core::proto::kWorkingTimeStartBody)),
      "/api/v1/working-time/start");
}

Async<kq_core::proto::StateView> ServiceClient::stop_working_time(
    std::optional<kq_core::entry::EntryId> entry, std::optional<kq_core::Instant> at) const {
  return json_with<kq_core::proto::StateView>("POST", "/api/v1/working-time/stop",
                                              kq_core::proto::StopRequest{entry, at});
}

Async<kq_core::entry::TimeEntry> ServiceClient::book(
    const kq_core::proto::BookRequest& body) const {
  return json_with<kq_core::entry::TimeEntry>("POST", "/api/v1/entries", body);
}

Async<kq_core::ticket::TrackedView> ServiceClient::track(const kq_core::ids::TicketKey& key) const {
  return json_with<kq_core::ticket::TrackedView>("POST", "/api/v1/tracked",
                                                 kq_core::proto::TrackRequest{key});
}

namespace {
// Finishes with the given error without any I/O, which lets untrack return the same task type
// whether or not it has a path to request.
kq_runtime::task::Task<Outcome<Done>> refused(ClientError error) {
  co_return Err(std::move(error));
}

kq_runtime::task::Task<Outcome<Done>> untrack_task(http::HttpClient http, http::Request request,
                                                   std::string path) {
  // The path is copied here, not moved, because check_status needs it after the answer. The body
  // of a successful answer is not looked at.
  Outcome<http::Response> answer = co_await execute(std::move(http), std::move(request), path);
  if (!answer.ok()) co_return Err(std::move(answer).error());
  if (auto status = check_status(answer->status, answer->body, path); !status.ok())
    co_return Err(std::move(status).error());
  co_return Done{};
}
}  // namespace

// An ordinary function, not a coroutine: the key and this client are read before it returns, so
// neither has to outlive the call. A key without a usable path never reaches the network.
Async<Done> ServiceClient::untrack(const kq_core::ids::TicketKey& key) const {
  Outcome<std::string> path = untrack_path(key);
  if (!path.ok()) return refused(std::move(path).error());
  return untrack_task(http_, request("DELETE", *path), *path);
}

http::Request with_json_body(http::Request request, std::string body) {
  request.body = std::move(body);
  // Set along with the text, because an empty body string alone does not tell "empty body" from
  // "no body".
  request.has_body = true;
  request.set_header("content-type", "application/json");
  return request;
}

// The body is encoded before the task is returned, and answer takes its arguments by value, so the
// task refers to nothing local to this call. The request carries no authorization header.
kq_runtime::task::Task<device_login::LoginAnswer> ServiceClient::device_login_start(
    std::string name, kq_core::proto::DeviceKind kind) const {
  constexpr std::string_view path = "/api/v1/device-auth";
  const kq_core::proto::device_auth::DeviceAuthStartRequest body{std::move(name), kind};
  return device_login::answer(
      http_, with_json_body(anonymous_request("POST", path), kq_core::wire::encode(body)),
      std::string(path));
}

// Sends a single poll. Waiting between polls and deciding when to stop are left to the caller, who
// gets the status and any usable retry-after value.
kq_runtime::task::Task<device_login::LoginAnswer> ServiceClient::device_login_poll(
    std::string device_code) const {
  constexpr std::string_view path = "/api/v1/device-auth/token";
  const kq_core::proto::device_auth::DeviceAuthPollRequest body{std::move(device_code)};
  return device_login::answer(
      http_, with_json_body(anonymous_request("POST", path), kq_core::wire::encode(body)),
      std::string(path));
}

}  // namespace kq_service_client::client
