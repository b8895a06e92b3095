#include <gtest/gtest.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/threads.h>
#include <kq_service_client/websocket.h>
#include <kq_testing/descriptors.h>
#include <kq_testing/fake_service.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kq_service_client::websocket::Connection;
using kq_service_client::websocket::Message;
using kq_service_client::websocket::OpenError;
using kq_service_client::websocket::OpenRequest;
using kq_testing::FakeService;
using kq_testing::SocketScript;
using kq_testing::SocketStep;
using namespace std::chrono_literals;

using Opened = kq_core::Result<std::unique_ptr<Connection>, OpenError>;

Opened open(const std::string& url, std::chrono::milliseconds timeout = 5s,
            const kq_runtime::clock::Clock* silence_clock = &kq_runtime::clock::real_clock()) {
  OpenRequest request{url,
                      {{"Sec-WebSocket-Protocol", "kq.v1"},
                       {"Authorization", "Bearer t"},
                       {"User-Agent", "kq-test/1"}},
                      "kq.v1",
                      timeout,
                      silence_clock};
  std::promise<Opened> promise;
  auto future = promise.get_future();
  Connection::open(request, [&](Opened result) { promise.set_value(std::move(result)); });
  EXPECT_EQ(future.wait_for(timeout + 20s), std::future_status::ready);
  return future.get();
}

Message next(Connection& connection, std::chrono::milliseconds silence = 5s) {
  std::promise<Message> promise;
  auto future = promise.get_future();
  connection.next(silence, [&](Message m) { promise.set_value(std::move(m)); });
  EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
  return future.get();
}

std::string ws_url(const FakeService& service) {
  std::string base = service.base_url();
  return (base.starts_with("https") ? "wss" + base.substr(5) : "ws" + base.substr(4)) +
         "/api/v1/events";
}

TEST(WebSocket, ReadsTextMessagesSkippingOtherFramesUntilTheClose) {
  FakeService service;
  service.on_socket(
      {SocketScript::Handshake::Accept,
       0,
       {SocketStep::ping(), SocketStep::binary("\x01\x02"), SocketStep::text("{\"type\":\"ping\"}"),
        SocketStep::text(""), SocketStep::close()}});
  Opened opened = open(ws_url(service));
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  Message first = next(**opened);
  EXPECT_EQ(first.kind, Message::Kind::Text);
  EXPECT_EQ(first.data, "{\"type\":\"ping\"}");
  Message empty = next(**opened);
  EXPECT_EQ(empty.kind, Message::Kind::Text);
  EXPECT_EQ(empty.data, "");
  EXPECT_EQ(next(**opened).kind, Message::Kind::End);

  auto request = service.requests().at(0);
  EXPECT_EQ(request.target, "/api/v1/events");
  EXPECT_EQ(request.header("sec-websocket-protocol"), "kq.v1");
  EXPECT_EQ(request.header("authorization"), "Bearer t");
  EXPECT_EQ(request.header("user-agent"), "kq-test/1");
}

TEST(WebSocket, SilenceEndsTheStreamAndFramesPushItBack) {
  // Silence counts on a clock moved by hand, each time once the client has answered a ping.
  // Three pings 40 minutes apart span two hours against a one-hour limit: only frames that push
  // the silence back let the text through. After it, a ping shows the next read has begun, and
  // 61 minutes without a frame end it.
  kq_runtime::clock::ManualClock clock;
  auto advance = [&](std::chrono::minutes by) {
    return SocketStep::call([&clock, by] { clock.advance(by); });
  };
  std::vector<SocketStep> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(SocketStep::ping_answered());
    steps.push_back(advance(40min));
  }
  // Without the push-back the silence would have passed by now; give the timer its look.
  steps.push_back(SocketStep::pause(20ms));
  steps.push_back(SocketStep::text("late"));
  steps.push_back(SocketStep::ping_answered());
  steps.push_back(advance(61min));
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept, 0, steps});
  Opened opened = open(ws_url(service), 5s, &clock);
  ASSERT_TRUE(opened.ok());
  Message late = next(**opened, 1h);
  EXPECT_EQ(late.kind, Message::Kind::Text);
  EXPECT_EQ(late.data, "late");
  EXPECT_EQ(next(**opened, 1h).kind, Message::Kind::Silent);
}

TEST(WebSocket, DroppedConnectionEnds) {
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept, 0, {SocketStep::drop()}});
  Opened opened = open(ws_url(service));
  ASSERT_TRUE(opened.ok());
  Message m = next(**opened);
  EXPECT_TRUE(m.kind == Message::Kind::End || m.kind == Message::Kind::Failed);
}

TEST(WebSocket, OpeningFailuresAreSortedByKind) {
  struct Case {
    const char* name;
    SocketScript script;
    OpenError::Kind kind;
    unsigned status;
  };
  const Case cases[] = {
      {"no subprotocol",
       {SocketScript::Handshake::NoSubprotocol, 0, {}},
       OpenError::Kind::Failed,
       0},
      {"other subprotocol",
       {SocketScript::Handshake::OtherSubprotocol, 0, {}},
       OpenError::Kind::Failed,
       0},
      {"401", {SocketScript::Handshake::Reject, 401, {}}, OpenError::Kind::Rejected, 401},
      {"404", {SocketScript::Handshake::Reject, 404, {}}, OpenError::Kind::Rejected, 404},
      {"500", {SocketScript::Handshake::Reject, 500, {}}, OpenError::Kind::Rejected, 500},
      {"silent", {SocketScript::Handshake::Silent, 0, {}}, OpenError::Kind::Timeout, 0},
  };
  for (const Case& c : cases) {
    FakeService service;
    service.on_socket(c.script);
    // An answer is sure to come but for the silent service, which never answers: the short
    // deadline can only pass there.
    const bool silent = c.script.handshake == SocketScript::Handshake::Silent;
    Opened opened = open(ws_url(service), silent ? 200ms : 30s);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error().kind, c.kind) << c.name << ": " << opened.error().text;
    EXPECT_EQ(opened.error().status, c.status) << c.name;
  }
  EXPECT_EQ(open("http://127.0.0.1/api/v1/events").error().kind, OpenError::Kind::InvalidUrl);
  EXPECT_EQ(open("ws://").error().kind, OpenError::Kind::InvalidUrl);
}

// A program started while the socket is open (the web view's processes, the browser) gets none of
// its descriptors: neither the connection nor the I/O thread's own.
TEST(WebSocket, NoDescriptorOfTheConnectionPassesToAStartedProgram) {
  kq_runtime::threads::stop_threads();  // the opening starts the I/O thread anew
  const kq_testing::DescriptorWatch watch;
  FakeService service;
  Opened opened = open(ws_url(service));
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  ASSERT_EQ(service.open_sockets(), 1u);
  EXPECT_EQ(watch.inheritable(kq_testing::sockets_on_port(service.port())),
            std::vector<std::string>{});
}

TEST(WebSocket, TlsVerifiesTheCertificateAndTheHostName) {
  FakeService service(FakeService::Options{.tls = true});
  service.on_socket({SocketScript::Handshake::Accept, 0, {SocketStep::text("hi")}});
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  EXPECT_EQ(open(ws_url(service)).error().kind, OpenError::Kind::Failed);
  setenv("SSL_CERT_FILE", service.certificate_file().c_str(), 1);
  Opened opened = open(ws_url(service));
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  EXPECT_EQ(next(**opened).data, "hi");

  FakeService wrong(FakeService::Options{.tls = true, .certificate_host = "other.test"});
  setenv("SSL_CERT_FILE", wrong.certificate_file().c_str(), 1);
  EXPECT_EQ(open(ws_url(wrong)).error().kind, OpenError::Kind::Failed);
  unsetenv("SSL_CERT_FILE");
}

TEST(WebSocket, DestroyingDuringAReadCallsNothing) {
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept, 0, {}});
  Opened opened = open(ws_url(service));
  ASSERT_TRUE(opened.ok());
  std::atomic<bool> called{false};
  (*opened)->next(5s, [&](Message) { called = true; });
  opened->reset();
  // The transport's one I/O thread works in order: once a later opening has completed, the
  // dropped read's end has been handled too.
  ASSERT_TRUE(open(ws_url(service)).ok());
  EXPECT_FALSE(called);
}

// Stopping the I/O thread (as a program does before it returns) drops the pending openings and
// reads without calling them, leaves a connection that is still open safe to drop, and the next
// opening starts the thread again.
TEST(WebSocket, StoppingTheThreadDropsPendingWorkAndTheNextOpeningStartsIt) {
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept, 0, {}});
  Opened kept = open(ws_url(service));
  ASSERT_TRUE(kept.ok());
  FakeService silent;
  silent.on_socket({SocketScript::Handshake::Silent, 0, {}});
  std::atomic<bool> called{false};
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> completion = token;
  Connection::open({ws_url(silent), {{"Sec-WebSocket-Protocol", "kq.v1"}}, "kq.v1", 20s},
                   [&called, token = std::move(token)](Opened) { called = true; });
  ASSERT_TRUE(silent.wait_for_requests(1, 10s));
  (*kept)->next(20s, [&called](Message) { called = true; });

  kq_runtime::threads::stop_threads();
  EXPECT_TRUE(completion.expired());
  EXPECT_FALSE(called);
  kept->reset();

  service.on_socket({SocketScript::Handshake::Accept, 0, {SocketStep::text("after")}});
  Opened again = open(ws_url(service));
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_EQ(next(**again).data, "after");
}

}  // namespace
