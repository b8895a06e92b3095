// The WebSocket transport beneath the event socket: Boost.Beast over Asio, plain or TLS, on one
// process-wide I/O thread, completing through callbacks.
//
// Threads: `Connection::open` and `Connection::next` may be called from any thread; completions
// run on the I/O thread. After a `Connection` is destroyed its pending completion is never called.
// The I/O thread starts with the first opening and runs until `kq_runtime::threads::stop_threads()`
// (or the exit handler it installs) stops it; openings and reads still pending then are dropped
// without their completion, and the next opening starts the thread again. Every `Connection`
// should be gone by then: a context still in use by one is kept (never run again) rather than
// destroyed under it.
//
// Policy fixed here: the connection goes straight to the host (never through a proxy); TLS
// verifies the certificate against the system trust store (SSL_CERT_FILE and SSL_CERT_DIR
// honoured) and the host name, with SNI; the opening as a whole (name resolution included) has
// one deadline; the answer must name the requested subprotocol, which Beast does not check.
#pragma once

#include <kq_core/result.h>
#include <kq_runtime/clock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kq_service_client::websocket {

struct OpenRequest {
  std::string url;  // "ws://..." or "wss://..."
  // Set on the opening request in this order, each replacing a value already there.
  std::vector<std::pair<std::string, std::string>> headers;
  // The subprotocol the answer must name.
  std::string subprotocol;
  std::chrono::milliseconds timeout{10000};
  // What the silence limit of `Connection::next` counts on; the opening's deadline counts on the
  // real clock. Another clock than the real one is looked at every millisecond, so that moving
  // it by hand takes effect without a frame.
  const kq_runtime::clock::Clock* silence_clock = &kq_runtime::clock::real_clock();
};

struct OpenError {
  enum class Kind {
    InvalidUrl,  // no opening request can be built for the URL
    Timeout,     // the deadline passed
    Rejected,    // the service answered with an HTTP status other than 101
    Failed,      // anything else: resolution, connection, TLS, handshake, subprotocol
  };
  Kind kind = Kind::Failed;
  unsigned status = 0;  // for Rejected
  std::string text;     // the WebSocket layer's description
};

struct Message {
  enum class Kind {
    Text,    // a text message; `data` holds it
    End,     // a close frame or the end of the connection
    Silent,  // nothing at all arrived within the silence limit
    Failed,  // a read error; `data` holds its description
    // The service broke the WebSocket protocol, or sent a message beyond the size limit: the
    // connection was failed (a close frame sent, the socket closed at once, without waiting for
    // the service's answer); `data` holds the description.
    Broken,
  };
  Kind kind = Kind::End;
  std::string data;
};

class Connection {
 public:
  using Opened = std::function<void(kq_core::Result<std::unique_ptr<Connection>, OpenError>)>;
  using Received = std::function<void(Message)>;

  // Opens a connection; `done` runs once, on the I/O thread.
  static void open(OpenRequest request, Opened done);

  // Reads until the next text message, the end of the connection, a read error, or `silence`
  // without any frame (pings, pongs and binary messages count as frames and are discarded; pings
  // are answered). One read at a time.
  void next(std::chrono::milliseconds silence, Received done);

  // Drops the connection without a close frame.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  struct Session;  // the open stream, shared with its pending operations

 private:
  explicit Connection(std::shared_ptr<Session> session);
  std::shared_ptr<Session> session_;
};

}  // namespace kq_service_client::websocket
