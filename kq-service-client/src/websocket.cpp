#include <kq_core/url.h>
#include <kq_runtime/threads.h>
#include <kq_service_client/websocket.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace kq_service_client::websocket {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ws = boost::beast::websocket;
using tcp = net::ip::tcp;

// How long a closing handshake of Beast's may take. The one that a read runs after a close frame
// or a broken frame does not wait for the service: its teardown closes the socket (`TcpLayer`).
constexpr std::chrono::seconds kCloseHandshake{2};

// How often the silence timer looks at a clock that is moved by hand.
constexpr kq_runtime::clock::Duration kManualClockLook = std::chrono::milliseconds{1};

namespace {

// An io_context whose services can be shut down apart from being destroyed: the handlers still
// pending are destroyed (never called) and Asio joins the thread it resolves names on, while the
// sockets and timers of a Connection that is still alive stay valid until it goes.
struct Context : net::io_context {
  Context() : net::io_context(1) {}
  using net::io_context::shutdown;
};

// The I/O thread and its context. One runs at a time, started by the first connection after the
// previous one stopped.
struct IoThread {
  Context context;
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(context);
  std::thread thread{[this] { context.run(); }};
};

// The running I/O thread, if any. Never destroyed with the statics: `stop_io` ends the thread,
// from `main` or from the exit handler that `threads::on_stop` installs.
struct IoThreads {
  std::mutex mutex;
  IoThread* current = nullptr;
  size_t connections = 0;  // Connection objects alive
  // Shut down while a Connection still used them: kept, since its socket and timer refer to them.
  std::vector<IoThread*> retired;
};

IoThreads& io_threads() {
  static auto* threads = new IoThreads();
  return *threads;
}

// Joins the I/O thread and shuts its context down; the context goes too unless a Connection
// still uses it.
void stop_io() {
  IoThreads& threads = io_threads();
  IoThread* stopping = nullptr;
  {
    std::lock_guard lock(threads.mutex);
    stopping = threads.current;
    threads.current = nullptr;
  }
  if (stopping == nullptr) return;
  stopping->context.stop();
  stopping->thread.join();
  stopping->context.shutdown();
  {
    // Counted after the join: until then a completion may still make or drop a Connection.
    std::lock_guard lock(threads.mutex);
    if (threads.connections > 0) {
      threads.retired.push_back(stopping);
      return;
    }
  }
  delete stopping;
}

net::io_context& io() {
  IoThreads& threads = io_threads();
  std::lock_guard lock(threads.mutex);
  if (threads.current == nullptr) {
    // Installs OpenSSL's exit-time cleanup, if nothing did yet, before the exit handler that
    // stops this thread: the thread is joined before that cleanup runs.
    OPENSSL_init_ssl(0, nullptr);
    threads.current = new IoThread();
    kq_runtime::threads::on_stop(&stop_io);
  }
  return threads.current->context;
}

// A context per connection: the trust store is read when it is made, so a changed SSL_CERT_FILE
// or SSL_CERT_DIR takes effect with the next connection. Connections are rare.
std::unique_ptr<ssl::context> make_tls_context() {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  // OpenSSL's default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
  ctx->set_default_verify_paths();
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

// The TCP layer beneath the WebSocket, with a teardown of its own. When Beast fails the
// connection on a frame that breaks the protocol, it sends its close frame and then tears the
// connection down; its own teardown waits for the service to end TCP (after a TLS shutdown the
// service must answer too), which a broken service may never do, and the read that failed
// completes only then. Ours closes the socket at once, so the failure ends the stream at once.
// After a close frame from the service the same teardown follows Beast's answer.
struct TcpLayer : beast::tcp_stream {
  using beast::tcp_stream::tcp_stream;
};

// Found by Beast through argument-dependent lookup; preferred to Beast's own for these types.
template <class Handler>
void async_teardown(beast::role_type, TcpLayer& layer, Handler&& handler) {
  boost::system::error_code ignored;
  layer.socket().close(ignored);
  net::post(layer.get_executor(),
            beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

template <class Handler>
void async_teardown(beast::role_type role, beast::ssl_stream<TcpLayer>& stream, Handler&& handler) {
  async_teardown(role, beast::get_lowest_layer(stream), std::forward<Handler>(handler));
}

using PlainWs = ws::stream<TcpLayer>;
using TlsWs = ws::stream<beast::ssl_stream<TcpLayer>>;

// Errors with which the WebSocket layer fails the connection: a frame or message that breaks the
// protocol (invalid UTF-8 text included), or a message beyond the size limit.
bool broken_protocol(const boost::system::error_code& ec) {
  return ec == ws::condition::protocol_violation || ec == ws::error::message_too_big;
}

std::string describe(const boost::system::error_code& ec) {
  return ec.message();
}

}  // namespace

// Lives on the I/O thread: every member below is touched there only, except `opened` and
// `received`, which the owner clears under `mutex` when it goes away.
struct Connection::Session : std::enable_shared_from_this<Connection::Session> {
  net::io_context& io_context = io();         // every operation of the session runs on it
  std::unique_ptr<ssl::context> tls_context;  // outlives the stream that uses it
  std::variant<std::monostate, PlainWs, TlsWs> stream;
  tcp::resolver resolver{io_context};
  net::steady_timer timer{io_context};
  OpenRequest request;
  std::string host;
  std::string port;
  std::string target;
  bool tls = false;
  bool open_finished = false;
  ws::response_type answer;
  std::vector<tcp::endpoint> endpoints;  // the resolved addresses, tried in order

  kq_runtime::clock::SteadyTime deadline;  // on `request.silence_clock`
  std::chrono::milliseconds silence{0};
  bool reading = false;
  bool closed = false;  // a close frame arrived: the stream has ended
  beast::flat_buffer buffer;

  std::mutex mutex;
  Opened opened;
  Received received;

  template <class F>
  void with_stream(F&& f) {
    if (auto* plain = std::get_if<PlainWs>(&stream)) f(*plain);
    if (auto* secure = std::get_if<TlsWs>(&stream)) f(*secure);
  }

  void close_socket() {
    boost::system::error_code ec;
    with_stream([&](auto& s) { beast::get_lowest_layer(s).socket().close(ec); });
  }

  void finish_open(kq_core::Result<std::unique_ptr<Connection>, OpenError> result) {
    if (open_finished) return;
    open_finished = true;
    timer.cancel();
    Opened done;
    {
      std::lock_guard lock(mutex);
      done = std::move(opened);
    }
    if (done) done(std::move(result));
  }

  void fail_open(OpenError error) {
    close_socket();
    finish_open(kq_core::Err(std::move(error)));
  }

  void start_open() {
    auto self = shared_from_this();
    timer.expires_after(request.timeout);
    timer.async_wait([self](const boost::system::error_code& ec) {
      if (ec || self->open_finished) return;
      self->fail_open(
          {OpenError::Kind::Timeout, 0, describe(make_error_code(beast::error::timeout))});
    });
    // A resolve cannot be cancelled; when the deadline wins, its late answer is ignored.
    resolver.async_resolve(
        host, port,
        [self](const boost::system::error_code& ec, tcp::resolver::results_type results) {
          if (self->open_finished) return;
          if (ec) return self->fail_open({OpenError::Kind::Failed, 0, describe(ec)});
          self->connect(std::move(results));
        });
  }

  void connect(tcp::resolver::results_type results) {
    endpoints.assign(results.begin(), results.end());
    connect_to(0, net::error::not_found);
  }

  // Tries the resolved addresses in order; the last one's failure is the opening's.
  void connect_to(size_t index, boost::system::error_code last) {
    boost::system::error_code ec;
    for (; index < endpoints.size(); ++index) {
      with_stream([&](auto& s) { open_socket(beast::get_lowest_layer(s).socket(), index, ec); });
      if (!ec) break;
      last = ec;
    }
    if (index == endpoints.size()) return fail_open({OpenError::Kind::Failed, 0, describe(last)});
    auto self = shared_from_this();
    with_stream([&](auto& s) {
      beast::get_lowest_layer(s).async_connect(endpoints[index],
                                               [self, index](const boost::system::error_code& ec) {
                                                 if (self->open_finished) return;
                                                 if (ec) return self->connect_to(index + 1, ec);
                                                 self->secure();
                                               });
    });
  }

  // Asio makes its sockets without SOCK_CLOEXEC, and a child process started meanwhile (the web
  // view's processes, the browser) would keep the connection open after it ended here. So the
  // socket is made close-on-exec from the start and handed to Asio, which connects it as it is.
  void open_socket(tcp::socket& socket, size_t index, boost::system::error_code& ec) {
    socket.close(ec);
    const tcp protocol = endpoints[index].protocol();
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
      ec.assign(errno, boost::system::system_category());
      return;
    }
    socket.assign(protocol, fd, ec);
    if (ec) ::close(fd);
  }

  void secure() {
    auto self = shared_from_this();
    if (auto* secure_ws = std::get_if<TlsWs>(&stream)) {
      auto& tls_stream = secure_ws->next_layer();
      if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), host.c_str()))
        return fail_open({OpenError::Kind::Failed, 0, "cannot set the TLS server name"});
      tls_stream.set_verify_callback(ssl::host_name_verification(host));
      tls_stream.async_handshake(
          ssl::stream_base::client, [self](const boost::system::error_code& ec) {
            if (self->open_finished) return;
            if (ec) return self->fail_open({OpenError::Kind::Failed, 0, describe(ec)});
            self->handshake();
          });
    } else {
      handshake();
    }
  }

  void handshake() {
    auto self = shared_from_this();
    with_stream([&](auto& s) {
      s.set_option(
          ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
      // The decorator lives inside the stream: it holds a copy of the headers, not the session.
      s.set_option(ws::stream_base::decorator([headers = request.headers](ws::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
      }));
      s.read_message_max(1024 * 1024);
      std::string host_header = host;
      if (host_header.find(':') != std::string::npos) host_header = "[" + host_header + "]";
      const bool default_port = (tls && port == "443") || (!tls && port == "80");
      if (!default_port) host_header += ":" + port;
      s.async_handshake(answer, host_header, target,
                        [self](const boost::system::error_code& ec) { self->handshaken(ec); });
    });
  }

  void handshaken(const boost::system::error_code& ec) {
    if (open_finished) return;
    if (ec) {
      const unsigned status = answer.result_int();
      if (status != 0 && status != 101)
        return fail_open({OpenError::Kind::Rejected, status, describe(ec)});
      return fail_open({OpenError::Kind::Failed, 0, describe(ec)});
    }
    auto named = answer[http::field::sec_websocket_protocol];
    if (std::string_view(named.data(), named.size()) != request.subprotocol) {
      return fail_open({OpenError::Kind::Failed, 0,
                        named.empty() ? "the service named no subprotocol"
                                      : "the service named another subprotocol"});
    }
    answer = {};
    with_stream([&](auto& s) {
      s.set_option(ws::stream_base::timeout{kCloseHandshake, ws::stream_base::none(), false});
      std::weak_ptr<Session> weak = weak_from_this();
      s.control_callback([weak](ws::frame_type kind, beast::string_view) {
        auto self = weak.lock();
        if (!self) return;
        self->push_back_silence();
        // The stream ends with the close frame, not when the closing handshake has run its
        // course; Beast answers the frame on its own and then closes the socket.
        if (kind == ws::frame_type::close) {
          self->closed = true;
          if (self->reading) self->deliver({Message::Kind::End, {}});
        }
      });
    });
    finish_open(std::unique_ptr<Connection>(new Connection(shared_from_this())));
  }

  void deliver(Message message) {
    reading = false;
    timer.cancel();
    Received done;
    {
      std::lock_guard lock(mutex);
      done = std::move(received);
    }
    if (done) done(std::move(message));
  }

  void start_read(std::chrono::milliseconds limit) {
    // After a close frame Beast may still be reading to finish the closing handshake.
    if (closed) return deliver({Message::Kind::End, {}});
    silence = limit;
    reading = true;
    push_back_silence();
    arm_timer();
    read_one();
  }

  void push_back_silence() { deadline = request.silence_clock->steady_now() + silence; }

  void arm_timer() {
    const kq_runtime::clock::Clock* clock = request.silence_clock;
    kq_runtime::clock::Duration wait = deadline - clock->steady_now();
    if (clock != &kq_runtime::clock::real_clock()) wait = std::min(wait, kManualClockLook);
    auto self = shared_from_this();
    timer.expires_after(wait);
    timer.async_wait([self](const boost::system::error_code& ec) {
      if (ec || !self->reading) return;
      // A frame moved the deadline on, or a hand-moved clock has not reached it yet.
      if (self->request.silence_clock->steady_now() < self->deadline) return self->arm_timer();
      self->reading = false;
      self->close_socket();
      self->deliver({Message::Kind::Silent, {}});
    });
  }

  void read_one() {
    auto self = shared_from_this();
    buffer.clear();
    with_stream([&](auto& s) {
      s.async_read(buffer, [self, &s](const boost::system::error_code& ec, size_t) {
        if (!self->reading) return;
        if (ec == ws::error::closed || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::ssl::error::stream_truncated) {
          return self->deliver({Message::Kind::End, {}});
        }
        if (broken_protocol(ec)) return self->deliver({Message::Kind::Broken, describe(ec)});
        if (ec) return self->deliver({Message::Kind::Failed, describe(ec)});
        self->push_back_silence();
        if (!s.got_text()) return self->read_one();
        self->deliver({Message::Kind::Text, beast::buffers_to_string(self->buffer.data())});
      });
    });
  }
};

void Connection::open(OpenRequest request, Opened done) {
  auto session = std::make_shared<Session>();
  session->opened = std::move(done);
  auto parsed = kq_core::url::parse(request.url);
  if (!parsed.ok() || (parsed->scheme != "ws" && parsed->scheme != "wss") || parsed->host.empty()) {
    Opened callback = std::move(session->opened);
    net::post(session->io_context, [callback = std::move(callback)] {
      callback(kq_core::Err(OpenError{OpenError::Kind::InvalidUrl, 0, "invalid WebSocket URL"}));
    });
    return;
  }
  const kq_core::url::Url& url = *parsed;
  session->tls = url.scheme == "wss";
  session->host = url.host;
  if (url.host_kind == kq_core::url::HostKind::Ipv6 && url.host.size() >= 2)
    session->host = url.host.substr(1, url.host.size() - 2);
  session->port = std::to_string(url.port.value_or(session->tls ? 443 : 80));
  session->target = url.path + (url.query ? "?" + *url.query : "");
  session->request = std::move(request);
  if (session->tls) {
    session->tls_context = make_tls_context();
    session->stream.emplace<TlsWs>(session->io_context, *session->tls_context);
  } else {
    session->stream.emplace<PlainWs>(session->io_context);
  }
  net::post(session->io_context, [session] { session->start_open(); });
}

void Connection::next(std::chrono::milliseconds silence, Received done) {
  {
    std::lock_guard lock(session_->mutex);
    session_->received = std::move(done);
  }
  net::post(session_->io_context, [session = session_, silence] { session->start_read(silence); });
}

Connection::Connection(std::shared_ptr<Session> session) : session_(std::move(session)) {
  IoThreads& threads = io_threads();
  std::lock_guard lock(threads.mutex);
  ++threads.connections;
}

Connection::~Connection() {
  {
    std::lock_guard lock(session_->mutex);
    session_->received = nullptr;
  }
  {
    IoThreads& threads = io_threads();
    std::lock_guard lock(threads.mutex);
    --threads.connections;
  }
  net::io_context& context = session_->io_context;
  auto drop = [session = std::move(session_)] {
    session->reading = false;
    session->timer.cancel();
    session->close_socket();
  };
  // A context whose thread was stopped runs nothing more: the socket is closed here instead.
  if (context.stopped()) {
    drop();
  } else {
    net::post(context, std::move(drop));
  }
}

}  // namespace kq_service_client::websocket
