// A fake of the time-tracking service for tests and demos: an HTTP and WebSocket server on
// 127.0.0.1 with an ephemeral port, plain or TLS (a certificate made when it starts, never stored
// in the repository). It records every request and plays scripted answers and faults.
//
// Threads: the server accepts on a thread of its own and serves each connection on another one;
// all public members are safe to call from the test's thread at any time. Destruction stops the
// server, cuts every open connection and joins the threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq_testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Recorded {
  std::string method;
  std::string target;  // as sent: origin form, or absolute form when it came through as a proxy
  std::string path;    // the target's path without query
  std::string query;   // after "?", empty when none
  Headers headers;     // names in lower case, in arrival order
  std::string body;

  // The first value of a header (name in any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// How one request is answered.
struct Answer {
  enum class Fault {
    None,
    CutShort,  // announce the full content-length, send half of the body, close
    Silent,    // read the request and never answer (until the service stops)
    Drop,      // close the connection without answering
  };

  unsigned status = 200;
  Headers headers;  // extra answer headers, e.g. {"retry-after", "7"}
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  Fault fault = Fault::None;

  static Answer json(std::string body, unsigned status = 200);
  static Answer api_error(unsigned status, std::string_view error, std::string_view message);
  static Answer html(unsigned status, std::string page);
  static Answer empty(unsigned status);
};

// How the event socket ("/api/v1/events") behaves for one connection.
struct SocketStep {
  enum class Kind { Text, Binary, Raw, Ping, PingAnswered, Wait, Run, Close, CloseFrameOnly, Drop };
  Kind kind;
  std::string data;                   // Text, Binary, Raw, Ping
  std::chrono::milliseconds wait{0};  // Wait
  std::function<void()> run;          // Run

  static SocketStep text(std::string message) { return {Kind::Text, std::move(message), {}, {}}; }
  static SocketStep binary(std::string bytes) { return {Kind::Binary, std::move(bytes), {}, {}}; }
  // The bytes as they are, framed or not: for frames that break the WebSocket protocol. Nothing
  // that the client sends back is read; as the last step it leaves the socket silent and open.
  static SocketStep raw(std::string bytes) { return {Kind::Raw, std::move(bytes), {}, {}}; }
  static SocketStep ping() { return {Kind::Ping, {}, {}, {}}; }
  // A ping, then nothing until the client's pong has come: the client read the ping by then.
  // Any other frame from the client ends the socket.
  static SocketStep ping_answered() { return {Kind::PingAnswered, {}, {}, {}}; }
  static SocketStep pause(std::chrono::milliseconds ms) { return {Kind::Wait, {}, ms, {}}; }
  // Calls `f` on the socket's thread, in the script's order: for a test that acts between steps.
  static SocketStep call(std::function<void()> f) { return {Kind::Run, {}, {}, std::move(f)}; }
  static SocketStep close() { return {Kind::Close, {}, {}, {}}; }
  // A close frame and nothing more: TCP stays open (whatever the client answers) until the client
  // closes it or the service stops.
  static SocketStep close_frame_only() { return {Kind::CloseFrameOnly, {}, {}, {}}; }
  static SocketStep drop() { return {Kind::Drop, {}, {}, {}}; }
};

struct SocketScript {
  enum class Handshake {
    Accept,            // 101 naming the subprotocol "kq.v1"
    NoSubprotocol,     // 101 naming none
    OtherSubprotocol,  // 101 naming "kq.v0"
    Reject,            // an HTTP answer with `reject_status`
    Silent,            // read the opening request, never answer
  };
  Handshake handshake = Handshake::Accept;
  unsigned reject_status = 401;
  // Played after the handshake; afterwards the connection stays open and carries what
  // `FakeService::push` sends, until the service stops.
  std::vector<SocketStep> steps;
};

// Computes an answer from the request; runs on the connection's thread.
using Handler = std::function<Answer(const Recorded&)>;

class FakeService {
 public:
  struct Options {
    bool tls = false;
    // The name the certificate is made out to (besides 127.0.0.1): a different name makes the
    // client's host-name check fail.
    std::string certificate_host = "localhost";
    // The port to listen on; 0 picks a free one. A fixed port lets a test stop the service and
    // start it again where the client still looks for it.
    uint16_t port = 0;
  };

  FakeService();
  explicit FakeService(Options options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>", or "https://localhost:<port>" with TLS.
  std::string base_url() const;
  // With TLS: the PEM file of the certificate, to trust through SSL_CERT_FILE. Empty otherwise.
  std::string certificate_file() const;

  // Answers every request for `method` and `path` (no query) with `answer`.
  void on(std::string method, std::string path, Answer answer);
  // Answers every request for `method` and `path` with what `handler` computes.
  void on(std::string method, std::string path, Handler handler);
  // Answers requests for `method` whose path starts with `prefix` and that nothing else answers.
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // What `on` set for `method` and `path` (empty if nothing): for a test that wraps it.
  Handler handler(const std::string& method, const std::string& path) const;
  // Answers the next request for `method` and `path` with `answer`, before any `on` answer.
  // Several queued answers are used in order.
  void enqueue(std::string method, std::string path, Answer answer);
  // The behaviour of the next event-socket connections (every one until changed).
  void on_socket(SocketScript script);
  // Sends a text message to every open event socket.
  void push(std::string text);

  std::vector<Recorded> requests() const;
  size_t request_count() const;
  void clear_requests();
  // Waits until at least `count` requests arrived (HTTP and socket openings); false on timeout.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;
  // Number of event sockets whose handshake completed and that are still open.
  size_t open_sockets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kq_testing
