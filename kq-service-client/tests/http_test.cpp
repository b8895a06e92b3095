#include <gtest/gtest.h>
#include <kq_runtime/threads.h>
#include <kq_service_client/http.h>
#include <kq_testing/descriptors.h>
#include <kq_testing/fake_service.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using kq_service_client::http::HttpClient;
using kq_service_client::http::Options;
using kq_service_client::http::Request;
using kq_service_client::http::Response;
using kq_service_client::http::TransportError;
using kq_testing::Answer;
using kq_testing::FakeService;
using namespace std::chrono_literals;

using Outcome = kq_core::Result<Response, TransportError>;

// Sets an environment variable for one scope, restoring the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

HttpClient client(Options options = {}) {
  if (options.user_agent.empty()) options.user_agent = "kq-test/1";
  auto made = HttpClient::create(options);
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

// Sends without waiting; `then` runs on the I/O thread before the outcome is handed over.
std::future<Outcome> start(const HttpClient& client, Request request,
                           std::function<void()> then = {}) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  client.send(std::move(request), [promise, then = std::move(then)](Outcome outcome) {
    if (then) then();
    promise->set_value(std::move(outcome));
  });
  return future;
}

Outcome wait(std::future<Outcome> future) {
  if (future.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "no outcome within 30 s";
    return kq_core::Err(TransportError{"no outcome", false});
  }
  return future.get();
}

Outcome send(const HttpClient& client, Request request) {
  return wait(start(client, std::move(request)));
}

Outcome send(Request request, Options options = {}) {
  return send(client(std::move(options)), std::move(request));
}

Request get(std::string url) {
  return Request{"GET", std::move(url), {}, {}, false};
}

TEST(Http, SendsOurHeadersOnlyAndReturnsStatusBodyAndHeaders) {
  FakeService service;
  Answer limited = Answer::json("{\"x\":1}", 429);
  limited.headers.emplace_back("Retry-After", "12");
  service.on("GET", "/api/v1/state", limited);

  Request request = get(service.base_url() + "/api/v1/state");
  request.set_header("accept", "application/json");
  request.set_header("authorization", "Bearer secret", true);
  Outcome outcome = send(request);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(outcome->status, 429u);
  EXPECT_EQ(outcome->body, "{\"x\":1}");
  EXPECT_EQ(outcome->header("retry-after"), "12");

  auto recorded = service.requests().at(0);
  EXPECT_EQ(recorded.header("accept"), "application/json");
  EXPECT_EQ(recorded.header("authorization"), "Bearer secret");
  EXPECT_EQ(recorded.header("user-agent"), "kq-test/1");
  EXPECT_FALSE(recorded.header("expect").has_value());
}

TEST(Http, BodiesGoOutAsGivenWithoutAFormContentType) {
  FakeService service;
  service.on("POST", "/api/v1/working-time/start", Answer::json("{}"));
  service.on("DELETE", "/api/v1/tracked/a%7Cb", Answer::empty(204));

  Request post{"POST", service.base_url() + "/api/v1/working-time/start", {}, "{}", true};
  ASSERT_TRUE(send(post).ok());
  Request bare_post{"POST", service.base_url() + "/api/v1/working-time/start", {}, "", true};
  ASSERT_TRUE(send(bare_post).ok());
  Request del{"DELETE", service.base_url() + "/api/v1/tracked/a%7Cb", {}, {}, false};
  Outcome deleted = send(del);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted->status, 204u);

  auto recorded = service.requests();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].body, "{}");
  EXPECT_FALSE(recorded[0].header("content-type").has_value());
  EXPECT_EQ(recorded[1].header("content-length"), "0");
  EXPECT_EQ(recorded[2].method, "DELETE");
  EXPECT_EQ(recorded[2].target, "/api/v1/tracked/a%7Cb");
}

TEST(Http, RedirectsAreNotFollowed) {
  FakeService service;
  Answer moved = Answer::empty(302);
  moved.headers.emplace_back("location", service.base_url() + "/elsewhere");
  service.on("GET", "/api/v1/me", moved);
  Outcome outcome = send(get(service.base_url() + "/api/v1/me"));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->status, 302u);
  EXPECT_EQ(service.request_count(), 1u);
}

TEST(Http, TransportFailuresSayWhetherAnAnswerHadBegun) {
  struct Case {
    const char* name;
    Answer::Fault fault;
    bool answer_started;
  };
  const Case cases[] = {
      {"cut short", Answer::Fault::CutShort, true},
      {"dropped", Answer::Fault::Drop, false},
      {"silent past the total timeout", Answer::Fault::Silent, false},
  };
  for (const Case& c : cases) {
    FakeService service;
    Answer answer = Answer::json("{\"a\":\"long enough body\"}");
    answer.fault = c.fault;
    service.on("GET", "/x", answer);
    Options options;
    // Only the silent case waits for the total timeout; the others must not race it.
    options.total_timeout = c.fault == Answer::Fault::Silent ? 300ms : 20s;
    Outcome outcome = send(get(service.base_url() + "/x"), options);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error().answer_started, c.answer_started) << c.name;
    EXPECT_FALSE(outcome.error().text.empty()) << c.name;
  }
}

TEST(Http, ConnectionRefusedIsATransportFailure) {
  uint16_t port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  Outcome outcome = send(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_FALSE(outcome.error().answer_started);
}

TEST(Http, InvalidHeaderValueFailsBeforeAnythingIsSent) {
  FakeService service;
  Request request = get(service.base_url() + "/api/v1/state");
  request.set_header("authorization", "Bearer sec\nret", true);
  Outcome outcome = send(request);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text.find("sec"), std::string::npos);
  // The transport is first in, first out: a request sent afterwards arrives alone.
  service.on("GET", "/api/v1/versions", Answer::json("{}"));
  ASSERT_TRUE(send(get(service.base_url() + "/api/v1/versions")).ok());
  ASSERT_EQ(service.request_count(), 1u);
  EXPECT_EQ(service.requests()[0].path, "/api/v1/versions");
  EXPECT_TRUE(kq_service_client::http::is_valid_header_value("Bearer a\tb"));
  EXPECT_FALSE(kq_service_client::http::is_valid_header_value("a\x7f"));
}

TEST(Http, TlsIsVerifiedAgainstTheTrustStoreVariables) {
  FakeService service(FakeService::Options{.tls = true});
  service.on("GET", "/api/v1/versions", Answer::json("{}"));
  const std::string url = service.base_url() + "/api/v1/versions";
  {
    ScopedEnv no_file("SSL_CERT_FILE", nullptr);
    ScopedEnv no_dir("SSL_CERT_DIR", nullptr);
    EXPECT_FALSE(send(get(url)).ok()) << "an untrusted certificate must fail";
  }
  std::optional<HttpClient> trusting;
  {
    ScopedEnv trust("SSL_CERT_FILE", service.certificate_file().c_str());
    Outcome trusted = send(get(url));
    ASSERT_TRUE(trusted.ok()) << trusted.error().text;
    EXPECT_EQ(trusted->status, 200u);
    trusting = client();
  }
  // The variables are read when the client is made, never by the transport's thread.
  Outcome still_trusted = send(*trusting, get(url));
  ASSERT_TRUE(still_trusted.ok()) << still_trusted.error().text;

  FakeService wrong_host(FakeService::Options{.tls = true, .certificate_host = "other.test"});
  ScopedEnv trust_other("SSL_CERT_FILE", wrong_host.certificate_file().c_str());
  EXPECT_FALSE(send(get(wrong_host.base_url() + "/api/v1/versions")).ok());
}

TEST(Http, ProxyFromTheEnvironmentCarriesTheRequest) {
  FakeService proxy;
  proxy.on("GET", "/api/v1/state", Answer::json("{\"via\":\"proxy\"}"));
  ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  Outcome outcome = send(get("http://service.invalid/api/v1/state"));
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(outcome->body, "{\"via\":\"proxy\"}");
  EXPECT_EQ(proxy.requests().at(0).target, "http://service.invalid/api/v1/state");
}

TEST(Http, ARequestNotSafeToRepeatIsSentOnceWhenItsAnswerIsLost) {
  for (const char* method : {"POST", "DELETE", "PUT"}) {
    SCOPED_TRACE(method);
    FakeService service;
    service.on("GET", "/api/v1/versions", Answer::json("{}"));
    Answer lost;
    lost.fault = Answer::Fault::Drop;  // read the request, close without answering
    service.enqueue(method, "/api/v1/entries", lost);
    service.on(method, "/api/v1/entries", Answer::json("{\"sent\":\"twice\"}"));
    const HttpClient http = client();
    // A first exchange leaves an open connection to the service in the pool.
    ASSERT_TRUE(send(http, get(service.base_url() + "/api/v1/versions")).ok());
    Outcome outcome =
        send(http, Request{method, service.base_url() + "/api/v1/entries", {}, "{}", true});
    ASSERT_FALSE(outcome.ok()) << outcome->body;
    EXPECT_FALSE(outcome.error().answer_started);
    size_t sent = 0;
    for (const auto& request : service.requests()) sent += request.method == method ? 1 : 0;
    EXPECT_EQ(sent, 1u);
  }
}

TEST(Http, ASettingTheTransportRefusesFailsTheRequestUnsent) {
  FakeService service;
  Options options;
  // Longer than libcurl accepts for any text option.
  options.user_agent = std::string(8'000'001, 'a');
  Outcome outcome = send(get(service.base_url() + "/api/v1/versions"), options);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().text.starts_with("cannot configure the transfer: "))
      << outcome.error().text;
  EXPECT_FALSE(outcome.error().answer_started);
  ASSERT_TRUE(send(get(service.base_url() + "/api/v1/versions")).ok());
  EXPECT_EQ(service.request_count(), 1u);
}

// A broken multi handle, made on demand: while `failing` names a step, the I/O thread takes that
// call as failed. Counts the engine's steps and lets a test wait until it goes idle.
class EngineFault {
 public:
  using Step = kq_service_client::http::detail::EngineStep;
  static constexpr int kNone = -1;
  static inline std::atomic<int> failing = kNone;

  EngineFault() { kq_service_client::http::detail::set_engine_hook(&step); }
  ~EngineFault() {
    kq_service_client::http::detail::set_engine_hook(nullptr);
    failing = kNone;
  }
  EngineFault(const EngineFault&) = delete;
  EngineFault& operator=(const EngineFault&) = delete;

  static int steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  // Waits (bounded) until the engine goes idle after its `after`th step; the steps it took then.
  static std::optional<int> idle_after(int after) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [after] { return idle_at_ >= after; })) return std::nullopt;
    return idle_at_;
  }

 private:
  static bool step(Step step) {
    std::lock_guard lock(mutex_);
    if (step == Step::Idle) {
      idle_at_ = steps_;
      changed_.notify_all();
      return false;
    }
    ++steps_;
    return failing.load() == static_cast<int>(step);
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline int steps_ = 0;
  static inline int idle_at_ = -1;
};

// `/silent` never answers; `/api/v1/versions` answers at once.
void serve_silent_and_versions(FakeService& service) {
  Answer silent;
  silent.fault = Answer::Fault::Silent;
  service.on("GET", "/silent", silent);
  service.on("GET", "/api/v1/versions", Answer::json("{}"));
}

TEST(HttpEngine, AFailingMultiHandleEndsItsTransfersWithAnErrorAndIsReplaced) {
  for (const EngineFault::Step step : {EngineFault::Step::Perform, EngineFault::Step::Poll}) {
    SCOPED_TRACE(step == EngineFault::Step::Perform ? "perform fails" : "poll fails");
    FakeService service;
    serve_silent_and_versions(service);
    const HttpClient http = client();
    EngineFault fault;
    // One transfer waits in the multi handle for an answer that never comes...
    auto pending = start(http, get(service.base_url() + "/silent"));
    ASSERT_TRUE(service.wait_for_requests(1, 10s));
    // ...when the handle breaks; the next request wakes the engine into the broken call.
    EngineFault::failing = static_cast<int>(step);
    auto woken = start(http, get(service.base_url() + "/silent"));
    for (Outcome outcome : {wait(std::move(pending)), wait(std::move(woken))}) {
      ASSERT_FALSE(outcome.ok()) << outcome->status;
      EXPECT_TRUE(outcome.error().text.starts_with("the transfer engine failed: "))
          << outcome.error().text;
      EXPECT_FALSE(outcome.error().answer_started);
    }
    // A new handle carries the next request.
    EngineFault::failing = EngineFault::kNone;
    Outcome after = send(http, get(service.base_url() + "/api/v1/versions"));
    ASSERT_TRUE(after.ok()) << after.error().text;
    EXPECT_EQ(after->status, 200u);
  }
}

TEST(HttpEngine, AHandleThatKeepsFailingFailsEachRequestThenSleeps) {
  FakeService service;
  service.on("GET", "/api/v1/versions", Answer::json("{}"));
  const HttpClient http = client();
  const std::string url = service.base_url() + "/api/v1/versions";
  EngineFault fault;
  EngineFault::failing = static_cast<int>(EngineFault::Step::Perform);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int steps_at_failure = -1;
    Outcome failed = wait(start(http, get(url), [&] { steps_at_failure = EngineFault::steps(); }));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text.starts_with("the transfer engine failed: "));
    // Nothing is left to drive: the engine sleeps until the next request instead of calling
    // the broken handle again.
    ASSERT_EQ(EngineFault::idle_after(steps_at_failure), steps_at_failure);
  }
  EngineFault::failing = EngineFault::kNone;
  ASSERT_TRUE(send(http, get(url)).ok());
}

// Stopping the I/O thread (as a program does before it returns) ends the transfers in flight,
// calling their completions before it returns, and the next request starts the thread again.
TEST(HttpEngine, StoppingAbandonsTransfersInFlightAndTheNextRequestStartsIt) {
  FakeService service;
  serve_silent_and_versions(service);
  const HttpClient http = client();
  auto pending = start(http, get(service.base_url() + "/silent"));
  ASSERT_TRUE(service.wait_for_requests(1, 10s));

  kq_runtime::threads::stop_threads();
  ASSERT_EQ(pending.wait_for(0s), std::future_status::ready);
  const Outcome abandoned = pending.get();
  ASSERT_FALSE(abandoned.ok());
  EXPECT_EQ(abandoned.error(), (TransportError{"the transfer was abandoned", false}));

  const Outcome after = send(http, get(service.base_url() + "/api/v1/versions"));
  ASSERT_TRUE(after.ok()) << after.error().text;
  EXPECT_EQ(after->status, 200u);
}

// A program started while transfers run (the web view's processes, the browser) gets none of the
// transport's descriptors: neither a pooled connection, nor one waiting for its answer, nor the
// sockets libcurl makes for itself.
TEST(HttpEngine, NoDescriptorOfTheTransportPassesToAStartedProgram) {
  kq_runtime::threads::stop_threads();  // the next request makes the engine and its handle anew
  const kq_testing::DescriptorWatch watch;
  std::optional<FakeService> service(std::in_place);
  serve_silent_and_versions(*service);
  const HttpClient http = client();
  ASSERT_TRUE(send(http, get(service->base_url() + "/api/v1/versions")).ok());
  auto pending = start(http, get(service->base_url() + "/silent"));
  ASSERT_TRUE(service->wait_for_requests(2, 10s));

  EXPECT_EQ(watch.inheritable(kq_testing::sockets_on_port(service->port())),
            std::vector<std::string>{});
  service.reset();  // ends the silent answer's connection, and so the transfer
  EXPECT_FALSE(wait(std::move(pending)).ok());
}

TEST(Http, ReasonPhrasesArePinned) {
  EXPECT_EQ(kq_service_client::http::reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(kq_service_client::http::reason_phrase(502), "Bad Gateway");
  EXPECT_EQ(kq_service_client::http::reason_phrase(599), "");
}

}  // namespace
