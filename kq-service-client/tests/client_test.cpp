/*
 * Runs the service client against fake services on loopback and checks both ends of an exchange:
 * the Outcome handed to the caller and the request the service recorded. Most tests script an
 * answer with on or enqueue, run one client task to its end with block_on, then compare the error
 * or read requests() back. The script has to be in place before the task runs, because block_on
 * returns only with the finished result. The tests of create come first and settle which base URLs
 * are accepted; the later ones cover status mapping, request contents, ticket keys in paths, and
 * transport failures. Log lines are captured where the token must stay out of them.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_service_client/client.h>
#include <kq_service_client/events.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using kq_service_client::client::ClientError;
using kq_service_client::client::Outcome;
using kq_service_client::client::ServiceClient;
using kq_testing::Answer;
using kq_testing::FakeService;
using namespace std::chrono_literals;

// Reads the whole file through its stream buffer. A file that cannot be opened yields an empty
// string and no error here, so a wrong fixture name shows up later, as an answer whose JSON cannot
// be read.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// gtest builds a new object of this class for each test, so scripted answers and recorded requests
// do not carry over from one test to the next.
class ClientTest : public ::testing::Test {
 protected:
  // Each call makes another client for the same service, so a setting such as set_lang holds only
  // for the object it was made on. The check is an EXPECT because gtest's ASSERT macros need a
  // function that returns void.
  ServiceClient client(std::string token = "tok-123") {
    auto made = ServiceClient::create(service.base_url(), std::move(token));
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }
  // T is deduced from the task, so a test gets the Outcome itself. In run(client().state()) the
  // temporary client lives until the end of the full expression, and so outlasts the blocking wait
  // inside.
  template <class T>
  T run(kq_runtime::task::Task<T> task) {
    return kq_testing::block_on(executor, std::move(task));
  }

  // Members are destroyed in reverse order: the executor goes first, while the service it talked
  // to still exists.
  FakeService service;
  kq_runtime::executor::Executor executor;
};

TEST(ServiceClientCreate, UrlIsTrimmedAndValidatedButNotRewritten) {
  struct Case {
    std::string input;
    std::optional<std::string> base;  // nullopt: InvalidUrl with the input unchanged
  };
  const Case cases[] = {
      {"  https://time.example/base/// ", "https://time.example/base"},
      {"HTTPS://TIME.Example", "HTTPS://TIME.Example"},
      {" http://localhost:8080 ", "http://localhost:8080"},
      {"\xe2\x80\x83https://a.example/\xc2\xa0", "https://a.example"},
      {"ftp://time.example", std::nullopt},
      {"https://", std::nullopt},
      {"example", std::nullopt},
      {"", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    auto made = ServiceClient::create(c.input, "t");
    if (c.base) {
      ASSERT_TRUE(made.ok()) << c.input;
      EXPECT_EQ(made->base_url(), *c.base);
    } else {
      ASSERT_FALSE(made.ok()) << c.input;
      EXPECT_EQ(made.error(), ClientError(ClientError::InvalidUrl{c.input}));
    }
  }
}

// Two services on loopback: `named` where our parser says a URL leads, `other` where a reader
// that takes the text differently (libcurl, say) would go. Whatever the text, the token and every
// request reach `named` or nothing: a text readers could disagree on is refused outright.
TEST(ServiceClientCreate, RequestsGoOnlyWhereTheParserSaysOrTheUrlIsRefused) {
  FakeService named;
  FakeService other;
  // The ports are known only once the services run, so the URLs below are put together at run
  // time.
  const std::string n = std::to_string(named.port());
  const std::string o = std::to_string(other.port());
  struct Case {
    std::string url;
    std::optional<std::string> state_target;  // nullopt: refused as InvalidUrl
  };
  const Case cases[] = {
      // libcurl reads everything before the "@" as user information.
      {"http://127.0.0.1:" + n + "\\@127.0.0.1:" + o, std::nullopt},
      {"http://127.0.0.1:" + o + "@127.0.0.1:" + n, std::nullopt},
      {"http://@127.0.0.1:" + n, std::nullopt},
      {"http://u:p@127.0.0.1:" + n + "/base", std::nullopt},
      {"http:\\\\127.0.0.1:" + n, std::nullopt},
      {"http:127.0.0.1:" + n, std::nullopt},
      {"http:/127.0.0.1:" + n, std::nullopt},
      {"http:///127.0.0.1:" + n, std::nullopt},
      // The parser drops tabs and line feeds wherever they are.
      {"http://127.0.0.1:" + o + "\t@127.0.0.1:" + n, std::nullopt},
      {"http://127.0.0.1:" + o + "\n@127.0.0.1:" + n, std::nullopt},
      {"http://127.0.0.1:" + n + " @127.0.0.1:" + o, std::nullopt},
      {"http://127.0.0.1:" + n + "/a b", std::nullopt},
      {"http://127.0.0.1:" + n + "/a\\..\\b", std::nullopt},
      // Plainly written: the parser's host, port and path, serialised.
      {"HTTP://127.0.0.1:" + n + "/Base/", "/Base/api/v1/state"},
      {"http://%31%32%37.0.0.1:" + n, "/api/v1/state"},
      {"http://0x7f.1:" + n, "/api/v1/state"},
      {"http://127.0.0.1:" + n + "/@127.0.0.1:" + o, "/@127.0.0.1:" + o + "/api/v1/state"},
      {"http://127.0.0.1:" + n + "/a/../b", "/b/api/v1/state"},
      {"http://127.0.0.1:" + n + "?@127.0.0.1:" + o, "/?@127.0.0.1:" + o + "/api/v1/state"},
      {"http://127.0.0.1:" + n + "#@127.0.0.1:" + o, "/"},
  };
  kq_runtime::executor::Executor executor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // `named` serves all cases, so its record is emptied for the count of four and at(0) below to
    // speak of this case alone. `other` is not cleared: its count must stay zero over the whole
    // loop.
    named.clear_requests();
    auto made = ServiceClient::create(c.url, "secret-token");
    if (made.ok()) {
      // state() has to go first, as the checks below read request 0 for the target and the token;
      // versions and the device login send no token. The results are dropped because `named` has
      // no script: only where the requests arrive matters.
      const ServiceClient& client = *made;
      (void)kq_testing::block_on(executor, client.state());
      (void)kq_testing::block_on(executor, client.versions());
      (void)kq_testing::block_on(executor,
                                 client.device_login_start("d", kq_core::proto::DeviceKind::Macos));
      (void)kq_testing::block_on(executor, kq_service_client::events::open(client, {5s, 5s}));
    }
    // Checked before the cases part, so it holds for refused and accepted URLs alike.
    EXPECT_EQ(other.request_count(), 0u);
    if (!c.state_target) {
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error(), ClientError(ClientError::InvalidUrl{c.url}));
      continue;
    }
    ASSERT_TRUE(made.ok());
    // Four requests: state, versions, device login start and the opening of the event socket.
    ASSERT_TRUE(named.wait_for_requests(4, 10s));
    const auto requests = named.requests();
    EXPECT_EQ(requests.at(0).target, *c.state_target);
    EXPECT_EQ(requests.at(0).header("authorization"), "Bearer secret-token");
  }
}

TEST_F(ClientTest, StatusesMapToErrors) {
  struct Case {
    Answer answer;
    ClientError expected;
  };
  const Case cases[] = {
      {Answer::api_error(500, "internal", "db down"),
       ClientError::Service{500, "internal", "db down"}},
      {Answer::html(502, "<html>bad</html>"), ClientError::Service{502, "http", "Bad Gateway"}},
      {Answer::empty(599), ClientError::Service{599, "http", "unexpected status"}},
      {Answer::api_error(429, "rate_limited", "slow"),
       ClientError::Service{429, "rate_limited", "slow"}},
      {Answer::api_error(404, "gone", "x"), ClientError::NotFound{"/api/v1/state"}},
      {Answer::api_error(401, "no", "x"), ClientError::Unauthorized{}},
      {Answer::empty(302), ClientError::Service{302, "http", "Found"}},
      {Answer::empty(204),
       ClientError::Unexpected{"/api/v1/state", {"EOF while parsing a value", 1, 0}}},
      {Answer::json(fixture("state_full.json") + " trailing"),
       ClientError::Unexpected{"/api/v1/state", {}}},
  };
  for (const Case& c : cases) {
    service.enqueue("GET", "/api/v1/state", c.answer);
    Outcome<kq_core::proto::StateView> got = run(client().state());
    ASSERT_FALSE(got.ok()) << c.expected;
    // An empty expected message marks the case whose parser text is left open; the 204 case has
    // its message filled in and is compared whole.
    if (auto* unexpected = c.expected.as<ClientError::Unexpected>();
        unexpected && unexpected->error.message.empty()) {
      // Only the kind and path are pinned for a document followed by garbage.
      ASSERT_TRUE(got.error().is<ClientError::Unexpected>()) << got.error();
      EXPECT_EQ(got.error().as<ClientError::Unexpected>()->path, "/api/v1/state");
    } else {
      EXPECT_EQ(got.error(), c.expected) << got.error();
    }
  }
}

TEST_F(ClientTest, ReadsTheStateAndSendsTheFixedHeaders) {
  service.on("GET", "/api/v1/state", Answer::json(fixture("state_full.json")));
  kq_log::Capture capture;
  // Kept in a variable because the language is set on this object; a second client() call would
  // not have it.
  ServiceClient c = client();
  c.set_lang(kq_i18n::Lang::De);
  Outcome<kq_core::proto::StateView> got = run(c.state());
  ASSERT_TRUE(got.ok()) << got.error();
  auto request = service.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/v1/state");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("accept-language"), "de");
  EXPECT_EQ(request.header("authorization"), "Bearer tok-123");
  EXPECT_EQ(request.header("user-agent"), "kq-service-client/1.3.31");
  ASSERT_EQ(capture.lines().size(), 1u);
  // Only the start of the line is compared, so the byte count may change with the fixture.
  EXPECT_TRUE(capture.lines()[0].starts_with(
      "DEBUG kq_service_client::client: service response path=/api/v1/state status=200 bytes="))
      << capture.lines()[0];
  EXPECT_FALSE(capture.contains("tok-123"));
}

TEST_F(ClientTest, EndpointsSendTheirExactRequests) {
  const std::string state = fixture("state_full.json");
  service.on("POST", "/api/v1/timers/start", Answer::json(state));
  service.on("POST", "/api/v1/timers/stop", Answer::json(state));
  service.on("POST", "/api/v1/working-time/start", Answer::json(state));
  service.on("POST", "/api/v1/working-time/stop", Answer::json(state));
  // Scripted without a query, yet it answers the request for "?limit=50" below: the fake service
  // matches on the path.
  service.on("GET", "/api/v1/activity", Answer::json(fixture("activity.json")));
  service.on("GET", "/api/v1/versions", Answer::json(fixture("versions.json")));
  const kq_core::ids::TicketKey key("gitlab|https://git.example.com|group/sub|issue|12");
  // The key has to stay one path segment, so "|", ":" and "/" are escaped, and so is ".", which
  // many encoders leave alone: "git.example.com" becomes "git%2Eexample%2Ecom".
  const std::string encoded =
      "/api/v1/tracked/gitlab%7Chttps%3A%2F%2Fgit%2Eexample%2Ecom%7Cgroup%2Fsub%7Cissue%7C12";
  service.on("DELETE", encoded, Answer::empty(204));

  ServiceClient c = client();
  // The order of the calls fixes the indexes used below: 0 start timer, 1 stop timer, 2 and 3
  // working time, 4 activity, 5 versions, 6 untrack.
  ASSERT_TRUE(run(c.start_timer(key)).ok());
  ASSERT_TRUE(run(c.stop_timer(std::nullopt, std::nullopt)).ok());
  ASSERT_TRUE(run(c.start_working_time()).ok());
  ASSERT_TRUE(run(c.stop_working_time(std::nullopt, std::nullopt)).ok());
  auto activity = run(c.activity(50));
  ASSERT_TRUE(activity.ok()) << activity.error();
  auto versions = run(c.versions());
  ASSERT_TRUE(versions.ok()) << versions.error();
  ASSERT_TRUE(run(c.untrack(key)).ok());

  auto requests = service.requests();
  // Guards the indexing that follows; a missing request stops the test here.
  ASSERT_EQ(requests.size(), 7u);
  // In a JSON body the key travels as it is; only a path needs the percent encoding.
  EXPECT_EQ(requests[0].body, "{\"ticket\":\"gitlab|https://git.example.com|group/sub|issue|12\"}");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // A call without arguments still posts an empty object, with the JSON content type.
  EXPECT_EQ(requests[2].body, "{}");
  EXPECT_EQ(requests[2].header("content-type"), "application/json");
  EXPECT_EQ(requests[4].target, "/api/v1/activity?limit=50");
  // versions() is sent without the token although the client holds one.
  EXPECT_FALSE(requests[5].header("authorization").has_value());
  EXPECT_EQ(requests[6].method, "DELETE");
  EXPECT_EQ(requests[6].target, encoded);
  EXPECT_EQ(requests[6].header("authorization"), "Bearer tok-123");
}

TEST_F(ClientTest, NotFoundCarriesThePathWithoutQueryButWithTheEncodedKey) {
  const kq_core::ids::TicketKey key("gitlab|https://git.example.com|group/sub|issue|12");
  const std::string encoded =
      "/api/v1/tracked/gitlab%7Chttps%3A%2F%2Fgit%2Eexample%2Ecom%7Cgroup%2Fsub%7Cissue%7C12";
  service.enqueue("GET", "/api/v1/activity", Answer::empty(404));
  // The code "not_tracked" does not reach the caller: NotFound carries the path and nothing from
  // the body.
  service.enqueue("DELETE", encoded, Answer::api_error(404, "not_tracked", "x"));
  auto activity = run(client().activity(50));
  ASSERT_FALSE(activity.ok());
  EXPECT_EQ(activity.error(), ClientError(ClientError::NotFound{"/api/v1/activity"}));
  auto untracked = run(client().untrack(key));
  ASSERT_FALSE(untracked.ok());
  EXPECT_EQ(untracked.error(), ClientError(ClientError::NotFound{encoded}));
}

// The URL parser reads "%2E" and "%2E%2E" as "." and "..": untracking such a key would leave for
// "/api/v1/tracked/" or "/api/v1/" with the device token. Those keys and the empty one are
// refused before anything is sent; every other key, dots and percent signs included, travels as
// one segment.
TEST_F(ClientTest, UntrackSendsNothingForAKeyThatWouldNameAnotherEndpoint) {
  struct Case {
    std::string key;
    std::string path;  // the path it is sent to, or would have been
    bool refused;
  };
  // Only a key that is exactly one or two dots, or empty, is refused. The percent sign is escaped
  // as well, so the key "%2E" travels as "%252E" and decodes back to those three characters, not
  // to a dot. Letters of the key keep their case: "%2e" gives "%252e".
  const Case cases[] = {
      {".", "/api/v1/tracked/%2E", true},      {"..", "/api/v1/tracked/%2E%2E", true},
      {"", "/api/v1/tracked/", true},          {"...", "/api/v1/tracked/%2E%2E%2E", false},
      {"a.b", "/api/v1/tracked/a%2Eb", false}, {".a", "/api/v1/tracked/%2Ea", false},
      {"%2E", "/api/v1/tracked/%252E", false}, {".%2e", "/api/v1/tracked/%2E%252e", false},
  };
  ServiceClient c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE("key '" + k.key + "'");
    service.clear_requests();
    // Refused keys get no script, as no request may arrive for them.
    if (!k.refused) service.on("DELETE", k.path, Answer::empty(204));
    const Outcome<kq_service_client::client::Done> untracked =
        run(c.untrack(kq_core::ids::TicketKey(k.key)));
    if (k.refused) {
      ASSERT_FALSE(untracked.ok());
      // Line and column are 0 because no document was parsed: the key was turned down before
      // sending.
      EXPECT_EQ(untracked.error(), ClientError(ClientError::Unexpected{
                                       k.path, {"invalid ticket key: " + k.key, 0, 0}}));
      EXPECT_EQ(service.request_count(), 0u);
    } else {
      ASSERT_TRUE(untracked.ok()) << untracked.error();
      ASSERT_EQ(service.request_count(), 1u);
      EXPECT_EQ(service.requests().at(0).target, k.path);
    }
  }
  const Outcome<kq_service_client::client::Done> refused =
      run(c.untrack(kq_core::ids::TicketKey("..")));
  ASSERT_FALSE(refused.ok());
  // The display text leaves the position 0, 0 out.
  EXPECT_EQ(refused.error().display(),
            "unexpected response from /api/v1/tracked/%2E%2E: invalid ticket key: ..");
}

// A request path is sent as given or not at all: one with a dot segment gets no URL.
TEST_F(ClientTest, ARequestPathWithADotSegmentGetsNoUrl) {
  ServiceClient c = client();
  // An empty url is how request() reports the refusal. Escaped dots count in either case, also in
  // the middle of a path, and anonymous_request follows the same rule. Dots in the query do not
  // count, nor does a segment of three dots.
  EXPECT_EQ(c.request("DELETE", "/api/v1/tracked/%2E%2E").url, "");
  EXPECT_EQ(c.request("GET", "/api/v1/%2e/state?limit=1").url, "");
  EXPECT_EQ(c.anonymous_request("GET", "/api/v1/./versions").url, "");
  EXPECT_EQ(c.request("GET", "/api/v1/activity?x=/../").url,
            service.base_url() + "/api/v1/activity?x=/../");
  EXPECT_EQ(c.request("DELETE", "/api/v1/tracked/%2E%2E%2E").url,
            service.base_url() + "/api/v1/tracked/%2E%2E%2E");
}

TEST_F(ClientTest, StatusOnlyAndJsonOperationsTreatAnEmpty204Differently) {
  const kq_core::ids::TicketKey key("k");
  service.on("DELETE", "/api/v1/tracked/k", Answer::empty(204));
  service.on("POST", "/api/v1/timers/start", Answer::empty(204));
  // untrack looks at the status alone, so an empty body is a success. start_timer must return a
  // state, and the same empty 204 leaves it nothing to parse.
  EXPECT_TRUE(run(client().untrack(key)).ok());
  auto started = run(client().start_timer(key));
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().is<ClientError::Unexpected>());
  service.on("POST", "/api/v1/entries", Answer::api_error(422, "invalid", "bad duration"));
  auto booked = run(client().book(
      kq_core::proto::BookRequest{kq_core::proto::BookTargetDto::WorkingTime{}, "1h", ""}));
  ASSERT_FALSE(booked.ok());
  EXPECT_EQ(booked.error(), ClientError(ClientError::Service{422, "invalid", "bad duration"}));
  // The display text has status and message but not the code "invalid".
  EXPECT_EQ(booked.error().display(), "service error 422: bad duration");
}

TEST_F(ClientTest, TransportFailuresAreUnreachableAndNeverLeakTheToken) {
  kq_log::Capture capture;
  // Relies on nothing listening on port 1 of the loopback address. create succeeds because it only
  // judges the URL; the failure comes with the first request.
  auto refused = ServiceClient::create("http://127.0.0.1:1", "tok-123");
  ASSERT_TRUE(refused.ok());
  auto got = run(refused->me());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<ClientError::Unreachable>());
  EXPECT_TRUE(
      capture.contains("DEBUG kq_service_client::client: service request failed "
                       "path=/api/v1/me error="));

  // A line feed cannot stand in a header value, so the request fails before anything is sent. The
  // error is searched for "tok", the part before the line feed, so that even half the token would
  // be noticed.
  auto bad_token = run(client("tok\n123").me());
  ASSERT_FALSE(bad_token.ok());
  EXPECT_TRUE(bad_token.error().is<ClientError::Unreachable>());
  EXPECT_EQ(bad_token.error().display().find("tok"), std::string::npos);
  EXPECT_EQ(service.request_count(), 0u);

  Answer cut = Answer::json(fixture("state_full.json"));
  cut.fault = Answer::Fault::CutShort;
  service.on("GET", "/api/v1/state", cut);
  // Has to come before clear(), which drops the lines of the two failures above.
  EXPECT_FALSE(capture.contains("tok-123"));
  capture.clear();
  auto cut_short = run(client().state());
  ASSERT_FALSE(cut_short.ok());
  EXPECT_TRUE(cut_short.error().is<ClientError::Unreachable>());
  // The answer had begun: a body that cannot be read is no failed request, and is not logged.
  EXPECT_FALSE(capture.contains("service request failed"));
  EXPECT_FALSE(capture.contains("tok-123"));
}

TEST(ServiceClientTls, AnUntrustedCertificateIsUnreachable) {
  FakeService tls(FakeService::Options{.tls = true});
  tls.on("GET", "/api/v1/me", Answer::json("{}"));
  // Other tests make a fake service's certificate trusted through SSL_CERT_FILE. Both variables
  // are removed so that the certificate of `tls` stays unknown to the client.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  kq_runtime::executor::Executor executor;
  auto client = ServiceClient::create(tls.base_url(), "t");
  auto got = kq_testing::block_on(executor, client->me());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<ClientError::Unreachable>()) << got.error();
  // The handshake fails before any HTTP is exchanged, so the token has not left either.
  EXPECT_EQ(tls.request_count(), 0u);
}

TEST_F(ClientTest, TotalTimeoutIsUnreachable) {
  Answer silent;
  // The service takes the request and stays silent, so only the client's own limit can end the
  // call.
  silent.fault = Answer::Fault::Silent;
  service.on("GET", "/api/v1/state", silent);
  auto options = kq_service_client::client::default_http_options();
  // Shortened to keep the test quick; the other options stay at their defaults. The fixture's
  // client() takes no options, so this client is made by hand.
  options.total_timeout = 300ms;
  auto c = ServiceClient::create(service.base_url(), "t", options);
  auto got = run(c->state());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<ClientError::Unreachable>());
}

}  // namespace
