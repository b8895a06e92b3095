/*
 * Tests the event socket from its URL to the end of the stream. socket_url and parse are checked
 * on their own; the other tests give a fake service a script of handshake and steps, open a stream
 * and read it until next() returns nullopt. That value says only that the stream is over: broken()
 * and the log lines tell a protocol error from a close or from silence. Tests over TLS set
 * SSL_CERT_FILE before opening, as the client must trust the fake service's certificate by then.
 * Silence limits run on a hand-moved clock where real waiting would take hours.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_service_client/events.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace events = kq_service_client::events;
using events::EventStream;
using events::ServerEvent;
using kq_core::proto::events::ChangeKind;
using kq_service_client::client::ClientError;
using kq_service_client::client::Outcome;
using kq_service_client::client::ServiceClient;
using kq_testing::FakeService;
using kq_testing::SocketScript;
using kq_testing::SocketStep;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "kq_service_client::events";

// Lines of this module's log target only.
std::vector<std::string> lines_of(const kq_log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& event : capture.events()) {
    // The tests compare exact line counts, which lines from other targets would upset.
    if (event.target == kTarget) out.push_back(event.line);
  }
  return out;
}

// The service is not a member, since tests need it with different options, often a new one per
// case. The capture is, so that it records before the first client call.
class EventSocketTest : public ::testing::Test {
 protected:
  ServiceClient client(const FakeService& service, std::string token = "tok-1") {
    auto made = ServiceClient::create(service.base_url(), std::move(token));
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }
  // The first limit is for opening the socket, the second for how long the stream may stay silent.
  // Some tests pass a clock as a third value.
  Outcome<EventStream> open(const ServiceClient& c, events::Limits limits = {5s, 5s}) {
    return kq_testing::block_on(executor, events::open(c, limits));
  }
  std::optional<ServerEvent> next(EventStream& stream) {
    return kq_testing::block_on(executor, stream.next());
  }
  // Reads until the end of the stream.
  std::vector<ServerEvent> drain(EventStream& stream) {
    // Returns only once the stream is over, so a script needs a step that ends it, or the silence
    // limit has to.
    std::vector<ServerEvent> out;
    while (auto event = next(stream)) out.push_back(std::move(*event));
    return out;
  }

  kq_log::Capture capture;
  kq_runtime::executor::Executor executor;
};

TEST(EventSocketUrl, DerivedFromTheBaseUrlWithoutParsingIt) {
  struct Case {
    std::string base;
    std::optional<std::string> url;  // nullopt: InvalidUrl with the base URL as given
  };
  const Case cases[] = {
      {" HTTPS://Time.Example/", "wss://Time.Example/api/v1/events"},
      {"http://localhost:8080", "ws://localhost:8080/api/v1/events"},
      {"https://time.example/base//", "wss://time.example/base/api/v1/events"},
      {"hTTp://h/p?q=1", "ws://h/p?q=1/api/v1/events"},
      {"\xe2\x80\x83https://a.example\xc2\xa0", "wss://a.example/api/v1/events"},
      {"https://", std::nullopt},
      {"https:///x", std::nullopt},
      {"http://", std::nullopt},
      {"ftp://time.example", std::nullopt},
      {"wss://time.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = events::socket_url(c.base);
    if (c.url) {
      ASSERT_TRUE(url.ok()) << c.base;
      EXPECT_EQ(*url, *c.url) << c.base;
    } else {
      ASSERT_FALSE(url.ok()) << c.base;
      EXPECT_EQ(url.error(), ClientError(ClientError::InvalidUrl{c.base})) << c.base;
    }
  }
}

TEST(EventParse, UnreadableTextsAreUnknownAndLogged) {
  kq_log::Capture capture;
  EXPECT_EQ(events::parse(R"({"type":"changed","kinds":["sync","timeAccount"]})"),
            ServerEvent(ServerEvent::Changed{{ChangeKind::Sync, ChangeKind::TimeAccount}}));
  EXPECT_EQ(events::parse(R"({"type":"ping"})"), ServerEvent(ServerEvent::Ping{}));
  // A well-formed message of a type not known here is Unknown too, but is not logged, so a service
  // may add types without filling the log.
  EXPECT_EQ(events::parse(R"({"type":"hello"})"), ServerEvent(ServerEvent::Unknown{}));
  EXPECT_TRUE(capture.lines().empty());
  // Three ways to be unreadable: no JSON at all, JSON that is not an object, and a known type
  // without the kinds it needs.
  for (std::string_view text : {"", "null", R"({"type":"changed"})"}) {
    capture.clear();
    EXPECT_EQ(events::parse(text), ServerEvent(ServerEvent::Unknown{})) << text;
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(
        lines[0].starts_with("DEBUG kq_service_client::events: unreadable event message "
                             "error="))
        << lines[0];
    // The parser's position must be part of the logged error.
    EXPECT_NE(lines[0].find(" at line "), std::string::npos) << lines[0];
  }
}

TEST_F(EventSocketTest, TokenThatCannotBeSentIsUnauthorizedWithNothingSent) {
  FakeService service;
  // The last token is built with its length: without the 3 the string would stop at the zero byte
  // and become "a", which can be sent. A token that cannot be a header value gives Unauthorized
  // here, whereas plain requests report Unreachable for it.
  for (std::string token :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\x7f"), std::string("a\0b", 3)}) {
    auto opened = open(client(service, token));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), ClientError(ClientError::Unauthorized{}));
  }
  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_TRUE(lines_of(capture).empty());
}

TEST_F(EventSocketTest, ReadsEveryTextMessageSkippingFramesUntilTheClose) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    FakeService service(FakeService::Options{.tls = tls});
    // Set before opening, so that the handshake finds the certificate trusted.
    if (tls) setenv("SSL_CERT_FILE", service.certificate_file().c_str(), 1);
    // Seven frames before the close give five events. The ping frame and the binary frame are
    // skipped; ServerEvent::Ping comes from a text message. "SYNC" becomes Other because kinds are
    // matched with their case. "new" and "null" both give Unknown, and an empty list of kinds is
    // still a Changed event.
    service.on_socket(
        {SocketScript::Handshake::Accept,
         0,
         {SocketStep::text(R"({"type":"changed","kinds":["sync","SYNC"]})"), SocketStep::ping(),
          SocketStep::binary("\x01\x02"), SocketStep::text(R"({"type":"ping"})"),
          SocketStep::text(R"({"type":"new"})"), SocketStep::text("null"),
          SocketStep::text(R"({"type":"changed","kinds":[]})"), SocketStep::close()}});
    capture.clear();
    // A tab is allowed in a header value, so this token is sent unchanged, unlike those with other
    // control characters in the test above.
    auto opened = open(client(service, "tok\t1"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    const std::vector<ServerEvent> expected = {
        ServerEvent::Changed{{ChangeKind::Sync, ChangeKind::Other}}, ServerEvent::Ping{},
        ServerEvent::Unknown{}, ServerEvent::Unknown{}, ServerEvent::Changed{{}}};
    EXPECT_EQ(drain(*opened), expected);

    auto lines = lines_of(capture);
    // One line for the connection and one for "null". The unknown type "new" adds none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEBUG kq_service_client::events: event socket connected");
    EXPECT_TRUE(
        lines[1].starts_with("DEBUG kq_service_client::events: unreadable event message error="));

    auto request = service.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v1/events");
    EXPECT_EQ(request.header("sec-websocket-protocol"), "kq.v1");
    EXPECT_EQ(request.header("authorization"), "Bearer tok\t1");
    EXPECT_EQ(request.header("user-agent"), "kq-service-client/1.3.31");
    // Collects the client's own headers in the order they arrived. This pins that order and shows
    // a header sent twice, while the headers of the WebSocket handshake itself are left out.
    std::vector<std::string> ours;
    for (const auto& [name, value] : request.headers) {
      if (name == "sec-websocket-protocol" || name == "authorization" || name == "user-agent")
        ours.push_back(name);
    }
    EXPECT_EQ(ours,
              (std::vector<std::string>{"sec-websocket-protocol", "authorization", "user-agent"}));
    // The environment belongs to the whole process, so the setting is taken back before another
    // test can see it.
    unsetenv("SSL_CERT_FILE");
  }
}

TEST_F(EventSocketTest, OpeningFailuresBecomeClientErrors) {
  struct Case {
    const char* name;
    SocketScript::Handshake handshake;
    unsigned status;
    ClientError::variant expected_kind;  // the payload is checked below where it is fixed
    bool logged;
  };
  // A status counts only for Reject; the others pass 0. A 401 or 404 has an error kind of its own
  // and is not logged, and neither is the deadline running out. The remaining failures all become
  // EventSocket with a log line.
  const Case cases[] = {
      {"no subprotocol", SocketScript::Handshake::NoSubprotocol, 0, ClientError::EventSocket{},
       true},
      {"other subprotocol", SocketScript::Handshake::OtherSubprotocol, 0,
       ClientError::EventSocket{}, true},
      {"401", SocketScript::Handshake::Reject, 401, ClientError::Unauthorized{}, false},
      {"404", SocketScript::Handshake::Reject, 404, ClientError::NotFound{}, false},
      {"500", SocketScript::Handshake::Reject, 500, ClientError::EventSocket{}, true},
      {"silent", SocketScript::Handshake::Silent, 0, ClientError::EventSocket{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.on_socket({c.handshake, c.status, {}});
    capture.clear();
    // An answer is sure to come but for the silent service, which never answers: the short
    // opening deadline can only pass there.
    const bool silent = c.handshake == SocketScript::Handshake::Silent;
    auto opened = open(client(service), {silent ? 200ms : 20s, 5s});
    ASSERT_FALSE(opened.ok());
    const ClientError& error = opened.error();
    // Compares the kind alone, because the expected values carry no payload.
    EXPECT_EQ(error.index(), c.expected_kind.index()) << error;
    if (auto* not_found = error.as<ClientError::NotFound>()) {
      EXPECT_EQ(not_found->path, "/api/v1/events");
    }
    if (auto* socket = error.as<ClientError::EventSocket>()) {
      EXPECT_FALSE(socket->error.empty());
    }
    auto lines = lines_of(capture);
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      // The logged cases all expect EventSocket, whose text must be the same as in the log line.
      EXPECT_EQ(lines[0], "DEBUG kq_service_client::events: event socket connect failed error=" +
                              error.as<ClientError::EventSocket>()->error);
    } else {
      // at(0) would throw on an empty vector, but gtest evaluates the streamed message only when
      // the check fails, and then there is a line.
      EXPECT_TRUE(lines.empty()) << lines.at(0);
    }
  }
}

TEST_F(EventSocketTest, RefusedConnectionAndWrongCertificateHostFail) {
  uint16_t closed_port = 0;
  {
    // The service lives only in this block. Once it is destroyed nothing listens on its port,
    // which makes the refused connection.
    FakeService gone;
    closed_port = gone.port();
  }
  auto refused = ServiceClient::create("http://127.0.0.1:" + std::to_string(closed_port), "t");
  ASSERT_TRUE(refused.ok());
  auto opened = open(*refused);
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().is<ClientError::EventSocket>()) << opened.error();

  // The certificate is made trusted below, so the one thing wrong with it is the host name it was
  // issued for.
  FakeService wrong(FakeService::Options{.tls = true, .certificate_host = "other.test"});
  wrong.on_socket({SocketScript::Handshake::Accept, 0, {SocketStep::text(R"({"type":"ping"})")}});
  setenv("SSL_CERT_FILE", wrong.certificate_file().c_str(), 1);
  capture.clear();
  opened = open(client(wrong));
  unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().is<ClientError::EventSocket>()) << opened.error();
  EXPECT_TRUE(capture.contains("event socket connect failed"));
  // No socket may be left open on the service after the failed handshake.
  EXPECT_EQ(wrong.open_sockets(), 0u);
}

TEST_F(EventSocketTest, SilenceEndsTheStreamButPingFramesKeepItOpen) {
  // Silence counts on a clock moved by hand, each time once the client has answered a ping:
  // pings 40 minutes apart span two hours against a one-hour limit, so only frames that keep the
  // stream open let the event through. Then 61 minutes pass without a frame.
  kq_runtime::clock::ManualClock clock;
  // Makes a script step that moves the clock, so time passes at a fixed place between frames. The
  // duration is copied into the step, but the clock is held by reference and must outlive the
  // script.
  auto advance = [&](std::chrono::minutes by) {
    return SocketStep::call([&clock, by] { clock.advance(by); });
  };
  std::vector<SocketStep> steps;
  // After the three rounds the clock stands at 40, 80 and 120 minutes. When the text is sent, the
  // last ping is 40 minutes old, within the limit of an hour. Counted from the opening, two hours
  // would already have ended the stream.
  for (int i = 0; i < 3; ++i) {
    steps.push_back(SocketStep::ping_answered());
    steps.push_back(advance(40min));
  }
  steps.push_back(SocketStep::pause(20ms));  // the timer's look, were the silence not pushed back
  steps.push_back(SocketStep::text(R"({"type":"ping"})"));
  steps.push_back(SocketStep::ping_answered());
  // 61 minutes after the last answered ping is just past the one-hour limit, so the next read
  // finds the stream over.
  steps.push_back(advance(61min));
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept, 0, steps});
  auto opened = open(client(service), {5s, 1h, &clock});
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(next(*opened), ServerEvent(ServerEvent::Ping{}));
  // Drops the line about the connection, so that the comparison below sees only what the silence
  // logged.
  capture.clear();
  EXPECT_EQ(next(*opened), std::nullopt);
  EXPECT_EQ(lines_of(capture),
            (std::vector<std::string>{"DEBUG kq_service_client::events: event socket silent, "
                                      "giving up"}));
}

TEST_F(EventSocketTest, ACloseFrameEndsTheStreamAtOnceThoughTheServiceKeepsTcpOpen) {
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept,
                     0,
                     {SocketStep::text(R"({"type":"ping"})"), SocketStep::close_frame_only()}});
  // Far beyond the deadline of the reads below: only the close frame can end the stream in time.
  auto opened = open(client(service), {5s, 120s});
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(next(*opened), ServerEvent(ServerEvent::Ping{}));
  EXPECT_EQ(kq_testing::block_on(executor, opened->next(), 10s), std::nullopt);
  // A close frame is a regular end: broken() stays false and nothing is logged as a failure.
  EXPECT_FALSE(opened->broken());
  EXPECT_FALSE(capture.contains("event socket silent"));
  EXPECT_FALSE(capture.contains("event socket failed"));
}

TEST_F(EventSocketTest, AFrameThatBreaksTheProtocolEndsTheStreamAtOnce) {
  struct Case {
    const char* name;
    std::string frame;
    const char* error;
  };
  using namespace std::string_literals;
  // The frames contain zero bytes, at which a plain C string would end; the s suffix keeps their
  // full length. The error texts are compared word for word below, so a change in their wording
  // fails this test.
  const Case cases[] = {
      {"reserved opcode", "\x83\x00"s, "The WebSocket frame contained an illegal opcode"},
      {"64-bit length with its top bit set", "\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x01"s,
       "The WebSocket message exceeded the locally configured limit"},
      {"masked frame from the service", "\x81\x82\x01\x02\x03\x04\x7a\x7f"s,
       "The WebSocket frame was masked"},
      {"reserved bit", "\xc1\x00"s, "The WebSocket frame contained illegal reserved bits"},
  };
  // The service sends a good message, then the broken frame, and then nothing, holding TCP open
  // and reading nothing, until it stops. The silence limit counts on a clock that never moves:
  // only the broken frame can end the stream.
  kq_runtime::clock::ManualClock clock;
  for (bool tls : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tls ? ", tls" : ", plain"));
      // Each case needs a new service, because the script ends with a connection that can no
      // longer be used.
      FakeService service(FakeService::Options{.tls = tls});
      if (tls) setenv("SSL_CERT_FILE", service.certificate_file().c_str(), 1);
      service.on_socket({SocketScript::Handshake::Accept,
                         0,
                         {SocketStep::text(R"({"type":"ping"})"), SocketStep::raw(c.frame)}});
      auto opened = open(client(service), {20s, 1h, &clock});
      // Trust is needed only during the handshake, so the variable goes as soon as the socket is
      // open.
      unsetenv("SSL_CERT_FILE");
      ASSERT_TRUE(opened.ok()) << opened.error();
      EXPECT_EQ(next(*opened), ServerEvent(ServerEvent::Ping{}));
      // The good message is delivered first and the stream still counts as sound; only reading the
      // bad frame changes that.
      EXPECT_FALSE(opened->broken());
      capture.clear();
      // The 20 seconds are a deadline for the test, in real time. With the clock standing still,
      // the silence limit cannot produce this nullopt.
      EXPECT_EQ(kq_testing::block_on(executor, opened->next(), 20s), std::nullopt);
      EXPECT_TRUE(opened->broken());
      EXPECT_EQ(lines_of(capture),
                (std::vector<std::string>{
                    std::string("DEBUG kq_service_client::events: event socket failed error=") +
                    c.error}));
    }
  }
}

TEST_F(EventSocketTest, DroppedConnectionEndsTheStream) {
  FakeService service;
  service.on_socket({SocketScript::Handshake::Accept,
                     0,
                     {SocketStep::text(R"({"type":"ping"})"), SocketStep::drop()}});
  auto opened = open(client(service));
  ASSERT_TRUE(opened.ok());
  // The message sent before the drop still arrives, and the lost connection then ends the stream
  // as nullopt, so the caller needs no separate error path while reading.
  EXPECT_EQ(drain(*opened), std::vector<ServerEvent>{ServerEvent::Ping{}});
}

TEST_F(EventSocketTest, ServiceClientEventsOpensTheSocketAndCarriesPushedMessages) {
  FakeService service;
  // The script has no steps: the service accepts the socket and leaves it open for push().
  service.on_socket({SocketScript::Handshake::Accept, 0, {}});
  // Goes through the client's own events() with its default limits, where the other tests call
  // events::open directly.
  auto stream = kq_testing::block_on(executor, client(service).events());
  ASSERT_TRUE(stream.ok()) << stream.error();
  // The socket must be open on the service's side before push() has somewhere to send the message.
  ASSERT_EQ(service.open_sockets(), 1u);
  service.push(R"({"type":"changed","kinds":["pages"]})");
  EXPECT_EQ(next(*stream), ServerEvent(ServerEvent::Changed{{ChangeKind::Pages}}));
}

}  // namespace
