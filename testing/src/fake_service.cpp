/*
 * Serves scripted HTTP and WebSocket traffic on the loopback address with blocking I/O: an accept
 * thread hands each connection to a thread of its own. A request is parsed, recorded, then either
 * answered from the queued, fixed or prefix answers or, for the event path, turned into a socket
 * that plays a script and afterwards carries pushed messages. The public methods run on the
 * caller's thread and meet the connection threads only through state under one mutex, with one
 * condition variable for requests, pushes and stopping. Destruction must first wake every blocked
 * thread and only then join it.
 */
#include <kq_core/text.h>
#include <kq_testing/fake_service.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace kq_testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

namespace {

// A self-signed certificate (usable as its own trust anchor) and its private key, as PEM.
struct Certificate {
  std::string certificate_pem;
  // Stays in memory for the TLS context; only the certificate is written to disk.
  std::string key_pem;
};

// Copies the bytes out, since the pointer refers to the BIO's own buffer and dies with it.
std::string bio_to_string(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

void add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("cannot make certificate extension");
  // Position -1 appends. The certificate takes a copy, so the extension made here is still ours to
  // free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Fills in all fields, then signs, then exports to PEM. The smart pointers free the OpenSSL
// objects on the throwing paths too.
Certificate make_certificate(const std::string& host) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make certificate");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  std::random_device random;
  // The mask keeps 31 bits, so the serial number is never negative.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(random() & 0x7fffffff));
  // Starting an hour in the past keeps the certificate valid for a clock that runs slightly
  // behind; it ends 7 * 24 * 3600 = 604800 seconds, seven days, from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // This is the certificate's own name object, not a copy, so the entry added below lands in the
  // certificate directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert.get(), NID_subject_alt_name, "DNS:" + host + ",IP:127.0.0.1");
  // Signing has to come last: the signature covers every field set above, and a later change would
  // invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign certificate");

  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(cert_bio.get(), cert.get());
  // No cipher and no passphrase: the key is written unencrypted, so the TLS context can load it
  // without a password callback.
  PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {bio_to_string(cert_bio.get()), bio_to_string(key_bio.get())};
}

// Builds the status line without its line end, which the caller adds: 404 gives "HTTP/1.1 404 Not
// Found".
std::string reason_line(unsigned status) {
  auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size());
}

// One open event socket: what `push` queues for it.
struct SocketOutbox {
  // Taken while `Impl::mutex` is already held, in `push` as in `serve_socket`; keep that order, or
  // the two can deadlock.
  std::mutex mutex;
  std::deque<std::string> messages;
};

}  // namespace

// Only the wanted name is lowered here, because `record` has already lowered the stored ones. With
// a repeated header the earliest value wins.
std::optional<std::string> Recorded::header(std::string_view name) const {
  const std::string wanted = kq_core::text::ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

Answer Answer::json(std::string body, unsigned status) {
  Answer a;
  a.status = status;
  a.headers = {{"content-type", "application/json"}};
  a.body = std::move(body);
  return a;
}

// For example (404, "not_found", "no such route") gives {"error":"not_found","message":"no such
// route"}.
Answer Answer::api_error(unsigned status, std::string_view error, std::string_view message) {
  // Callers pass plain words; no escaping is needed for the tests' texts.
  return json(
      "{\"error\":\"" + std::string(error) + "\",\"message\":\"" + std::string(message) + "\"}",
      status);
}

Answer Answer::html(unsigned status, std::string page) {
  Answer a;
  a.status = status;
  a.headers = {{"content-type", "text/html"}};
  a.body = std::move(page);
  return a;
}

Answer Answer::empty(unsigned status) {
  Answer a;
  a.status = status;
  return a;
}

// State shared by the accept thread, the connection threads and the public methods. What the
// constructor sets before starting the accept thread (`tls`, `certificate_path`, `port`) does not
// change afterwards and is read without the lock; the fields from `stopping` to `threads` are
// guarded by `mutex`.
struct FakeService::Impl {
  Options options;
  // Never run: all socket operations are blocking ones. It is declared before `acceptor`, which is
  // built on it.
  net::io_context io;
  tcp::acceptor acceptor{io};
  // Set only with TLS; its presence decides the handshake in `serve_connection` and the scheme in
  // `base_url`.
  std::optional<ssl::context> tls;
  std::string certificate_path;
  uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // requests recorded, pushes queued, stopping
  bool stopping = false;
  std::vector<Recorded> recorded;
  std::map<std::pair<std::string, std::string>, Handler> standing;
  // Kept in order of registration; the first entry that matches wins, even if a later prefix is
  // longer.
  std::vector<std::tuple<std::string, std::string, Handler>> prefixed;
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> queued;
  // Each event socket copies this when it opens, so a change reaches later connections only.
  SocketScript socket_script;
  std::set<std::shared_ptr<SocketOutbox>> sockets;
  // Lets the destructor shut down connections whose threads are blocked in a read or write.
  std::set<int> open_fds;
  // One per accepted connection; finished threads stay here until the destructor joins them.
  std::vector<std::thread> threads;
  std::thread accept_thread;

  // The accept thread starts last, when the port is known and the TLS context is complete.
  explicit Impl(Options opts) : options(std::move(opts)) {
    if (options.tls) {
      Certificate cert = make_certificate(options.certificate_host);
      tls.emplace(ssl::context::tls_server);
      tls->use_certificate_chain(net::buffer(cert.certificate_pem));
      tls->use_private_key(net::buffer(cert.key_pem), ssl::context::pem);
      // A writable array, because mkstemps puts the chosen name into it; the 4 below is the length
      // of the ".pem" suffix.
      char path[] = "/tmp/kq-fake-service-XXXXXX.pem";
      int fd = mkstemps(path, 4);
      if (fd < 0) throw std::runtime_error("cannot write certificate file");
      if (::write(fd, cert.certificate_pem.data(), cert.certificate_pem.size()) < 0) {
        ::close(fd);
        throw std::runtime_error("cannot write certificate file");
      }
      ::close(fd);
      certificate_path = path;
    }
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol());
    // Lets a fixed port be bound again soon after an earlier service on it stopped, while old
    // connections still linger in the TCP stack.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // Read back from the socket, because with port 0 the system has only now chosen the number.
    port = acceptor.local_endpoint().port();
    accept_thread = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    {
      // Setting the flag and shutting the sockets down under one lock leaves no gap: `accept_loop`
      // either registered a connection before this, or sees `stopping` and drops it.
      std::lock_guard lock(mutex);
      stopping = true;
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    changed.notify_all();
    // Wakes the blocked accept.
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    // The accept thread goes first, since it is the one that adds to `threads`; after this join
    // the list can no longer grow.
    if (accept_thread.joinable()) accept_thread.join();
    std::vector<std::thread> to_join;
    {
      std::lock_guard lock(mutex);
      // Joined outside the lock, because each connection thread takes `mutex` to finish and would
      // otherwise wait for us while we wait for it.
      to_join.swap(threads);
    }
    for (auto& t : to_join) t.join();
    if (!certificate_path.empty()) std::remove(certificate_path.c_str());
  }

  void accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      // Taken after the blocking accept, so the other threads can work while this one waits for a
      // client.
      std::lock_guard lock(mutex);
      if (stopping) return;
      if (ec) continue;
      // Read before the socket is moved into the thread, after which this object no longer holds
      // the descriptor.
      int fd = socket.native_handle();
      open_fds.insert(fd);
      threads.emplace_back([this, s = std::move(socket), fd]() mutable {
        serve_connection(std::move(s));
        std::lock_guard inner(mutex);
        open_fds.erase(fd);
      });
    }
  }

  void serve_connection(tcp::socket socket) {
    boost::system::error_code ec;
    if (tls) {
      // The stream only refers to `socket`, so the plain socket can be passed along beside it for
      // steps that act on TCP beneath TLS.
      beast::ssl_stream<tcp::socket&> stream(socket, *tls);
      stream.handshake(ssl::stream_base::server, ec);
      if (ec) return;
      serve_http(stream, socket);
    } else {
      serve_http(socket, socket);
    }
    socket.close(ec);
  }

  // Waits for `duration` unless the service stops first; false when it stops.
  bool wait(std::chrono::milliseconds duration) {
    // Requests and pushes signal `changed` as well; the predicate keeps them from ending the wait
    // early.
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, duration, [this] { return stopping; });
  }

  void wait_until_stopped() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopping; });
  }

  // Order of choice: the next queued answer, then the exact route, then the first matching prefix,
  // then a 404. A queued answer is used up; the others stay. The handler is copied under the lock
  // so that `on` may replace it while this copy runs.
  Answer pick(const Recorded& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto key = std::make_pair(request.method, request.path);
      if (auto it = queued.find(key); it != queued.end() && !it->second.empty()) {
        Answer a = std::move(it->second.front());
        it->second.pop_front();
        return a;
      }
      if (auto it = standing.find(key); it != standing.end()) {
        handler = it->second;
      } else {
        for (const auto& [method, prefix, h] : prefixed) {
          if (method == request.method && request.path.starts_with(prefix)) {
            handler = h;
            break;
          }
        }
      }
    }
    // Outside the lock: a handler may take its own.
    if (handler) return handler(request);
    return Answer::api_error(404, "not_found", "no such route");
  }

  template <class Stream>
  void serve_http(Stream& stream, tcp::socket& raw) {
    // Outlives a single request: a read may take in the start of the next one, which the next
    // round then needs.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message, so each round makes a new one.
      http::request_parser<http::string_body> parser;
      // 16 MiB. A larger body makes the read fail, which ends the connection with nothing
      // recorded.
      parser.body_limit(16 * 1024 * 1024);
      boost::system::error_code ec;
      http::read(stream, buffer, parser, ec);
      if (ec) return;
      http::request<http::string_body> request = parser.release();
      Recorded rec = record(request);
      const bool upgrade = websocket::is_upgrade(request);
      {
        // Recorded before any answer leaves, so a client that has its answer will find its request
        // in `requests`. Socket openings are recorded here too.
        std::lock_guard lock(mutex);
        recorded.push_back(rec);
      }
      changed.notify_all();

      // Both conditions count: an upgrade on another path, or a plain request on this one, is
      // answered through `pick`.
      if (upgrade && rec.path == "/api/v1/events") {
        serve_socket(stream, raw, std::move(request));
        return;
      }
      Answer answer = pick(rec);
      if (answer.delay.count() > 0 && !wait(answer.delay)) return;
      switch (answer.fault) {
        case Answer::Fault::Silent:
          wait_until_stopped();
          return;
        case Answer::Fault::Drop:
          return;
        case Answer::Fault::CutShort: {
          // Written by hand, because the library would compute a length that fits the body. A
          // 10-byte body is announced as 10 and 5 bytes are sent; an empty one has nothing to cut.
          // The answer's extra headers are not sent.
          std::string raw_answer = reason_line(answer.status) +
                                   "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                   "\r\nConnection: close\r\n\r\n" +
                                   answer.body.substr(0, answer.body.size() / 2);
          net::write(stream, net::buffer(raw_answer), ec);
          return;
        }
        case Answer::Fault::None:
          break;
      }
      http::response<http::string_body> response;
      response.version(11);
      response.result(answer.status);
      // `set` replaces, so of two extra headers with the same name the last one is sent.
      for (const auto& [name, value] : answer.headers) response.set(name, value);
      response.body() = answer.body;
      response.keep_alive(request.keep_alive());
      // Derives the content length from the body, so it has to follow the body's assignment.
      response.prepare_payload();
      http::write(stream, response, ec);
      if (ec || !response.keep_alive()) return;
    }
  }

  template <class Stream>
  void serve_socket(Stream& stream, tcp::socket& raw, http::request<http::string_body> request) {
    SocketScript script;
    {
      std::lock_guard lock(mutex);
      // A copy, so the steps can be played without the lock and `on_socket` cannot change them
      // midway.
      script = socket_script;
    }
    boost::system::error_code ec;
    using Handshake = SocketScript::Handshake;
    if (script.handshake == Handshake::Silent) {
      wait_until_stopped();
      return;
    }
    if (script.handshake == Handshake::Reject) {
      Answer a = Answer::api_error(script.reject_status, "rejected", "no socket for you");
      http::response<http::string_body> response{static_cast<http::status>(script.reject_status),
                                                 11};
      response.set(http::field::content_type, "application/json");
      response.body() = a.body;
      response.keep_alive(false);
      response.prepare_payload();
      http::write(stream, response, ec);
      return;
    }
    websocket::stream<Stream&> ws(stream);
    // Runs inside `accept` while the 101 answer is built, so it must be installed before. For
    // `NoSubprotocol` neither branch applies and the header stays out.
    ws.set_option(websocket::stream_base::decorator([&](websocket::response_type& response) {
      if (script.handshake == Handshake::Accept)
        response.set(http::field::sec_websocket_protocol, "kq.v1");
      else if (script.handshake == Handshake::OtherSubprotocol)
        response.set(http::field::sec_websocket_protocol, "kq.v0");
    }));
    // The socket counts as open before the handshake answer leaves: a client that has its answer
    // may at once ask how many sockets are open, or push to them.
    auto outbox = std::make_shared<SocketOutbox>();
    {
      std::lock_guard lock(mutex);
      sockets.insert(outbox);
    }
    changed.notify_all();
    // Takes the outbox out of `sockets` on every way out of this function, a failed handshake
    // included.
    struct Unregister {
      Impl* self;
      std::shared_ptr<SocketOutbox> box;
      ~Unregister() {
        std::lock_guard lock(self->mutex);
        self->sockets.erase(box);
      }
    } unregister{this, outbox};
    // Takes the request that `serve_http` has already read; nothing more is read for the opening.
    ws.accept(request, ec);
    if (ec) return;

    for (const SocketStep& step : script.steps) {
      switch (step.kind) {
        case SocketStep::Kind::Text:
          // The mode sticks to the stream, so each message sets its own; otherwise text after a
          // binary step would go out as binary.
          ws.text(true);
          ws.write(net::buffer(step.data), ec);
          break;
        case SocketStep::Kind::Binary:
          ws.binary(true);
          ws.write(net::buffer(step.data), ec);
          break;
        case SocketStep::Kind::Raw:
          // Goes to the stream beneath `ws`, which would otherwise wrap the bytes in a frame.
          net::write(stream, net::buffer(step.data), ec);
          break;
        case SocketStep::Kind::Ping:
          ws.ping({}, ec);
          break;
        case SocketStep::Kind::PingAnswered: {
          ws.ping({}, ec);
          // The client's pong: FIN, opcode pong, masked, no payload, then the four mask bytes.
          // Nothing else reaches the socket from a client that only reads.
          std::array<unsigned char, 6> pong{};
          net::read(stream, net::buffer(pong), ec);
          // 0x8a is the FIN bit 0x80 plus opcode 0xa; 0x80 is the mask bit with length 0. A short
          // text frame, by contrast, starts with 0x81 and ends the socket here.
          if (!ec && (pong[0] != 0x8a || pong[1] != 0x80)) return;
          break;
        }
        case SocketStep::Kind::Wait:
          if (!wait(step.wait)) return;
          break;
        case SocketStep::Kind::Run:
          // Called without the lock, so it may use the service's public methods. A text it pushes
          // waits in the outbox until the script is through.
          step.run();
          break;
        case SocketStep::Kind::Close:
          // Sends the close frame and waits for the client's own before returning.
          ws.close(websocket::close_code::normal, ec);
          return;
        case SocketStep::Kind::CloseFrameOnly: {
          // FIN, opcode close, unmasked, two bytes of payload: status 1000.
          static constexpr char kCloseFrame[] = {'\x88', '\x02', '\x03', '\xe8'};
          // Sent beneath `ws`, because `ws.close` would also wait for the reply and end the
          // connection. The payload is big-endian: 0x03 * 256 + 0xe8 = 768 + 232 = 1000.
          net::write(stream, net::buffer(kCloseFrame, sizeof kCloseFrame), ec);
          // Reads (and drops) whatever comes until the client closes TCP or the service stops.
          char sink[256];
          while (!ec) stream.read_some(net::buffer(sink), ec);
          return;
        }
        case SocketStep::Kind::Drop:
          // Ends TCP directly, with neither a WebSocket close frame nor a TLS shutdown before it.
          raw.shutdown(tcp::socket::shutdown_both, ec);
          return;
      }
      if (ec) return;
    }
    // Then carry pushed messages until the service stops or the peer goes away.
    for (;;) {
      std::string message;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          std::lock_guard box_lock(outbox->mutex);
          return stopping || !outbox->messages.empty();
        });
        // Stopping wins over queued messages: those not yet sent are dropped.
        if (stopping) return;
        std::lock_guard box_lock(outbox->mutex);
        // Moved out under the locks and written after they are released, so a slow client does not
        // hold up the other threads.
        message = std::move(outbox->messages.front());
        outbox->messages.pop_front();
      }
      ws.text(true);
      ws.write(net::buffer(message), ec);
      if (ec) return;
    }
  }

  static Recorded record(const http::request<http::string_body>& request) {
    Recorded rec;
    rec.method = std::string(request.method_string());
    rec.target = std::string(request.target());
    std::string_view target = rec.target;
    // Absolute form (through a proxy): drop scheme and authority.
    if (auto scheme = target.find("://"); scheme != std::string_view::npos && target[0] != '/') {
      auto slash = target.find('/', scheme + 3);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    // Without a "?" this is npos, and the substr below then takes the whole target as path.
    auto question = target.find('?');
    rec.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) rec.query = std::string(target.substr(question + 1));
    for (const auto& field : request) {
      rec.headers.emplace_back(kq_core::text::ascii_lower(std::string_view(
                                   field.name_string().data(), field.name_string().size())),
                               std::string(field.value()));
    }
    rec.body = request.body();
    return rec;
  }
};

FakeService::FakeService() : FakeService(Options{}) {}
FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeService::~FakeService() = default;

uint16_t FakeService::port() const {
  return impl_->port;
}

std::string FakeService::base_url() const {
  // The TLS URL says localhost whatever `certificate_host` is; that mismatch is what makes the
  // client's name check fail.
  return (impl_->tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

std::string FakeService::certificate_file() const {
  return impl_->certificate_path;
}

void FakeService::on(std::string method, std::string path, Answer answer) {
  // Wraps the answer in a handler that returns a fresh copy per request, so both forms of `on`
  // share one table.
  on(std::move(method), std::move(path),
     [answer = std::move(answer)](const Recorded&) { return answer; });
}

void FakeService::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A second call for the same method and path replaces the first.
  impl_->standing[{std::move(method), std::move(path)}] = std::move(handler);
}

Handler FakeService::handler(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->standing.find({method, path});
  // Returns a copy, so a test can install a wrapper with `on` and still call the earlier handler
  // from inside it.
  return it == impl_->standing.end() ? Handler() : it->second;
}

void FakeService::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Appends and never replaces: a second handler for the same prefix is not reached.
  impl_->prefixed.emplace_back(std::move(method), std::move(prefix), std::move(handler));
}

void FakeService::enqueue(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

void FakeService::on_socket(SocketScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->socket_script = std::move(script);
}

// Each socket registered at this moment gets its own copy; sockets that open later do not see the
// message. The writing is done by the connection threads, so this does not wait for delivery.
void FakeService::push(std::string text) {
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& box : impl_->sockets) {
      std::lock_guard box_lock(box->mutex);
      box->messages.push_back(text);
    }
  }
  impl_->changed.notify_all();
}

std::vector<Recorded> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A snapshot; requests that arrive later do not change it.
  return impl_->recorded;
}

size_t FakeService::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

void FakeService::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Also restarts the count that `wait_for_requests` compares with.
  impl_->recorded.clear();
}

bool FakeService::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Compares the total since the last `clear_requests`, not the arrivals since this call: with 3
  // recorded, waiting for 3 returns true at once. The lock is released while waiting, so
  // connections can record.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

size_t FakeService::open_sockets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sockets.size();
}

}  // namespace kq_testing
