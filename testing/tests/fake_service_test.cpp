/*
 * Drives a FakeService over real loopback sockets with Boost.Beast, so that status lines, headers,
 * cut bodies, TLS and WebSocket frames are checked as a client meets them. Plain HTTP tests go
 * through the blocking helper `get`, which opens a new connection for each request; the TLS and
 * event-socket tests build their own streams. The tests register answers or a socket script first,
 * then send requests and compare both the replies and what the service recorded.
 */
#include <gtest/gtest.h>
#include <kq_testing/fake_service.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <string>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using kq_testing::Answer;
using kq_testing::FakeService;
using kq_testing::SocketScript;
using kq_testing::SocketStep;

struct Reply {
  unsigned status = 0;
  std::string body;
  std::string retry_after;
  bool failed = false;
};

// Read errors are stored in `failed` so that fault tests can assert on them, while connect and
// write errors throw and end the test. The number 11 is Beast's notation for HTTP/1.1.
Reply get(const FakeService& service, const std::string& method, const std::string& target,
          const std::string& body = {}) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), service.port()));
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::authorization, "Bearer t0k");
  request.body() = body;
  // Sets the length header from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  boost::system::error_code ec;
  http::read(socket, buffer, response, ec);
  Reply reply;
  reply.failed = static_cast<bool>(ec);
  reply.status = response.result_int();
  reply.body = response.body();
  // A response without this header gives an empty string.
  reply.retry_after = std::string(response[http::field::retry_after]);
  return reply;
}

TEST(FakeService, RecordsRequestsAndPlaysQueuedAnswersBeforeStandingOnes) {
  FakeService service;
  service.on("GET", "/api/v1/state", Answer::json("{\"a\":1}"));
  Answer limited = Answer::api_error(429, "rate_limited", "slow down");
  limited.headers.emplace_back("retry-after", "7");
  // The queued 429 is used up by the first request, so the second one falls through to the
  // standing 200 answer.
  service.enqueue("GET", "/api/v1/state", limited);

  // The query is not part of the route: this request matches "/api/v1/state", and "x=1" is
  // recorded separately.
  Reply first = get(service, "GET", "/api/v1/state?x=1");
  EXPECT_EQ(first.status, 429u);
  EXPECT_EQ(first.retry_after, "7");
  Reply second = get(service, "GET", "/api/v1/state");
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.body, "{\"a\":1}");
  Reply missing = get(service, "POST", "/nowhere", "{}");
  EXPECT_EQ(missing.status, 404u);

  auto requests = service.requests();
  // The request without a route counts as well: two GETs and the POST that got 404 make three.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/v1/state");
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "{}");
}

TEST(FakeService, FaultsCutTheBodyOrDropTheConnection) {
  FakeService service;
  Answer cut = Answer::json("{\"long\":\"body\"}");
  cut.fault = Answer::Fault::CutShort;
  service.on("GET", "/cut", cut);
  Answer drop;
  drop.fault = Answer::Fault::Drop;
  service.on("GET", "/drop", drop);
  // For both faults the client's read ends in an error: here the body stops early, and below the
  // connection closes without a full response.
  EXPECT_TRUE(get(service, "GET", "/cut").failed);
  EXPECT_TRUE(get(service, "GET", "/drop").failed);
}

TEST(FakeService, ServesTlsWithAGeneratedCertificate) {
  FakeService service(FakeService::Options{.tls = true});
  ASSERT_FALSE(service.certificate_file().empty());
  service.on("GET", "/api/v1/me", Answer::json("{}"));

  net::io_context io;
  net::ssl::context ctx(net::ssl::context::tls_client);
  // The generated certificate is its own trust root here, so verification passes without the
  // system's certificate store.
  ctx.load_verify_file(service.certificate_file());
  ctx.set_verify_mode(net::ssl::verify_peer);
  beast::ssl_stream<tcp::socket> stream(io, ctx);
  SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  stream.set_verify_callback(net::ssl::host_name_verification("localhost"));
  stream.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), service.port()));
  stream.handshake(net::ssl::stream_base::client);
  http::request<http::string_body> request{http::verb::get, "/api/v1/me", 11};
  request.set(http::field::host, "localhost");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(service.base_url(), "https://localhost:" + std::to_string(service.port()));
}

TEST(FakeService, EventSocketPlaysItsScriptThenCarriesPushes) {
  FakeService service;
  service.on_socket(
      SocketScript{SocketScript::Handshake::Accept,
                   0,
                   {SocketStep::text("{\"type\":\"ping\"}"), SocketStep::binary("bin")}});
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), service.port()));
  websocket::response_type answer;
  // Beast does not offer a subprotocol by itself; the decorator adds it to the upgrade request and
  // so must be installed before the handshake.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(http::field::sec_websocket_protocol, "kq.v1");
  }));
  ws.handshake(answer, "127.0.0.1", "/api/v1/events");
  EXPECT_EQ(answer[http::field::sec_websocket_protocol], "kq.v1");

  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_TRUE(ws.got_text());
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "{\"type\":\"ping\"}");
  // Reads append to the buffer, so without clearing it the next comparison would still contain the
  // earlier frame.
  buffer.clear();
  ws.read(buffer);
  EXPECT_FALSE(ws.got_text());

  // The socket counts as open before its handshake answer leaves, so a push now reaches it.
  ASSERT_EQ(service.open_sockets(), 1u);
  service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
  buffer.clear();
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
  EXPECT_EQ(service.requests().at(0).header("sec-websocket-protocol"), "kq.v1");
}

TEST(FakeService, EventSocketCanBeRefused) {
  FakeService service;
  service.on_socket(SocketScript{SocketScript::Handshake::Reject, 401, {}});
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), service.port()));
  websocket::response_type answer;
  boost::system::error_code ec;
  // This overload reports the refusal through `ec` instead of throwing, and `answer` still
  // receives the HTTP response with its 401.
  ws.handshake(answer, "127.0.0.1", "/api/v1/events", ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(answer.result_int(), 401u);
}

}  // namespace
