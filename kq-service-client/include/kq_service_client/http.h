// The HTTP transport beneath the service client: libcurl transfers driven by one process-wide
// I/O thread, completing through a callback.
//
// Threads: `HttpClient::send` may be called from any thread; the completion runs on the I/O
// thread (callers hand it on to their executor). The I/O thread starts with the first request
// and runs until `kq_runtime::threads::stop_threads()` (or the exit handler it installs) stops
// it; transfers still in flight then end with "the transfer was abandoned", and the next request
// starts the thread again. One curl multi handle carries every transfer, so connections are
// pooled and reused across clients. When the multi handle fails, every transfer it carries ends
// with a transport error and a new handle takes over with the next request.
//
// Policy fixed here: certificates and host names are always verified (SSL_CERT_FILE and
// SSL_CERT_DIR honoured as the trust store when set, read once when the client is created),
// proxies come from the usual environment variables, redirects are never followed, header values
// marked sensitive never reach a log, and a request that is not safe to repeat (any method but
// GET) goes out on a connection of its own, so libcurl never sends it a second time when a pooled
// connection turns out to be closed: a lost answer is a failure, not a retry.
#pragma once

#include <kq_core/result.h>
#include <kq_runtime/task.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq_service_client::http {

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // never logged, never shown in diagnostics
};

struct Request {
  std::string method;  // "GET", "POST", "DELETE", ...
  std::string url;
  std::vector<Header> headers;
  std::string body;
  bool has_body = false;

  // The first value of a header, by name in any letter case; empty when absent.
  std::string_view header(std::string_view name) const;
  void set_header(std::string name, std::string value, bool sensitive = false);
};

struct Response {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case
  std::string body;

  // The first value of a named answer header (any letter case), or empty.
  std::string_view header(std::string_view name) const;
};

// A failure to get an answer: the transport's own description, e.g. "Couldn't connect to server".
struct TransportError {
  std::string text;
  // Whether an answer had begun (status line received) before the failure: a body cut short,
  // rather than a failure to send or connect.
  bool answer_started = false;
  bool operator==(const TransportError&) const = default;
};

struct Options {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{20000};
  std::string user_agent;
};

using Completion = std::function<void(kq_core::Result<Response, TransportError>)>;

// Settings shared by every request of one service client. Cheap to copy (shared).
class HttpClient {
 public:
  // Reads the trust-store variables (SSL_CERT_FILE, SSL_CERT_DIR) on the calling thread, so the
  // I/O thread never reads them.
  static kq_core::Result<HttpClient, TransportError> create(Options options);

  // Sends one request; exactly one call of `done`, on the I/O thread. A header value that is not
  // a valid HTTP field value (a control character other than tab) fails before anything is sent;
  // so does a request whose settings libcurl refuses.
  void send(Request request, Completion done) const;

  const Options& options() const;

  struct Shared;  // the options and the trust store, shared by copies and transfers

 private:
  explicit HttpClient(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<const Shared> shared_;
};

// How `exchange` logs a request that got no answer: DEBUG `message` under `target`, with the
// request's path and the error.
struct FailureLog {
  std::string target;
  std::string message;
  std::string path;
};

using Exchanged = kq_core::Result<Response, TransportError>;

// Sends the request from a task and resumes it through its executor's inbox. A completion that
// never comes back (its executor went away) is the failure "the transfer was abandoned". A
// failure before any answer began is logged as `log` says; a body cut short is not (the answer
// did arrive, its reader reports it).
kq_runtime::task::Task<Exchanged> exchange(HttpClient http, Request request, FailureLog log);

// Whether `value` may stand as an HTTP header value: no byte below 0x20 but tab, no 0x7F.
bool is_valid_header_value(std::string_view value);

// The registered reason phrase of a status ("Too Many Requests"), as Beast knows them, or empty
// when it has none.
std::string_view reason_phrase(unsigned status);

namespace detail {
// What the I/O thread does next: drive its libcurl multi handle (perform, poll), or sleep until a
// request arrives (idle: nothing to drive).
enum class EngineStep { Perform, Poll, Idle };
// For tests of the transfer engine's failure path. While a hook is set, the I/O thread calls it
// before each step; a true answer before Perform or Poll takes that call as failed, as a broken
// multi handle's would fail, without making it (the answer before Idle is ignored). nullptr
// removes the hook.
using EngineHook = bool (*)(EngineStep);
void set_engine_hook(EngineHook hook);
}  // namespace detail

}  // namespace kq_service_client::http
