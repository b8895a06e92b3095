#include <gtest/gtest.h>
#include <kq_desktop_client/login.h>
#include <kq_log/capture.h>
#include <kq_runtime/bridge.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kq_core::proto::DeviceKind;
using kq_core::proto::device_auth::DeviceAuthStartResponse;
using kq_desktop_client::login::LoginOutcome;
using kq_desktop_client::login::LoginSuccess;
using kq_desktop_client::notice::Notice;
using kq_i18n::Lang;
using kq_runtime::clock::ManualClock;
using kq_runtime::executor::Executor;
using kq_service_client::client::ServiceClient;
using kq_testing::Answer;
using kq_testing::FakeService;
using kq_testing::Recorded;
namespace login = kq_desktop_client::login;
using namespace std::chrono_literals;

constexpr std::string_view kStartPath = "/api/v1/device-auth";
constexpr std::string_view kPollPath = "/api/v1/device-auth/token";
constexpr std::string_view kDeviceCode = "dc-SECRET-4711";
constexpr std::string_view kToken = "tok-SECRET-0815";
constexpr std::string_view kVerificationUrl = "https://time.example/device?code=WXYZ-1234";

const std::string kMe =
    R"({"userId":"7d0f5a4e-2b8e-4c55-9d31-6a1f0c2b9e10","username":"ada","name":"Ada Lovelace",)"
    R"("deviceId":"0b9c3f6e-1a2d-4e5f-8a9b-0c1d2e3f4a5b","deviceName":"Menu bar app",)"
    R"("deviceKind":"macos"})";

std::string start_body(int64_t interval, int64_t expires) {
  return R"({"deviceCode":")" + std::string(kDeviceCode) +
         R"(","userCode":"WXYZ-1234","verificationUrl":")" + std::string(kVerificationUrl) +
         R"(","intervalSeconds":)" + std::to_string(interval) + R"(,"expiresInSeconds":)" +
         std::to_string(expires) + "}";
}

Answer poll_status(std::string_view status) {
  return Answer::json(R"({"status":")" + std::string(status) + R"("})");
}
Answer approved() {
  return Answer::json(R"({"status":"approved","token":")" + std::string(kToken) + R"(","me":)" +
                      kMe + "}");
}
Answer rate_limited(std::optional<std::string> retry_after) {
  Answer answer = Answer::api_error(429, "rate_limited", "slow down");
  if (retry_after) answer.headers = {{"retry-after", *retry_after}};
  return answer;
}
Answer dropped() {
  Answer answer;
  answer.fault = Answer::Fault::Drop;
  return answer;
}

// Runs a task on a manual-clock executor: while the task sleeps, time jumps to the next timer;
// while it waits for the network or the blocking pool, the test waits in real time. The real
// time is bounded well below the test main's watchdog, so a task that never ends fails here.
template <class T>
T drive(Executor& executor, kq_runtime::task::Task<T> task,
        std::chrono::seconds real_deadline = 30s) {
  std::optional<T> out;
  auto wrapper = [](kq_runtime::task::Task<T> inner,
                    std::optional<T>& result) -> kq_runtime::task::Task<void> {
    result.emplace(co_await std::move(inner));
  };
  kq_runtime::task::spawn(executor, wrapper(std::move(task), out));
  const auto give_up = std::chrono::steady_clock::now() + real_deadline;
  for (;;) {
    executor.run_until_idle();
    if (out) return std::move(*out);
    if (std::chrono::steady_clock::now() > give_up)
      throw std::runtime_error("drive: the task did not finish before its deadline");
    if (auto next = executor.next_deadline()) {
      executor.advance(*next - executor.now());
      continue;
    }
    std::this_thread::sleep_for(100us);
  }
}

// The device-authorization endpoints of a fake service, scripted per path, recording the
// manual-clock time of every request.
class LoginTest : public ::testing::Test {
 protected:
  struct Script {
    std::deque<Answer> queued;
    Answer fallback;
    std::vector<int64_t> at;                       // seconds since the test began
    std::function<void(size_t count)> on_request;  // on the service's thread
  };

  LoginTest() {
    starts_.fallback = Answer::json(start_body(5, 600));
    polls_.fallback = poll_status("pending");
    install(kStartPath, starts_);
    install(kPollPath, polls_);
  }

  void install(std::string_view path, Script& script) {
    service.on("POST", std::string(path), [this, &script](const Recorded&) {
      std::lock_guard lock(mutex_);
      const int64_t now =
          std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - began_).count();
      // Every request counts: a transport that sent one twice (a lost answer re-sent on a new
      // connection) shows as an extra time here.
      script.at.push_back(now);
      if (script.on_request) script.on_request(script.at.size());
      Answer next = script.fallback;
      if (!script.queued.empty()) {
        next = std::move(script.queued.front());
        script.queued.pop_front();
      }
      return next;
    });
  }

  void on_poll(std::function<void(size_t count)> hook) {
    std::lock_guard lock(mutex_);
    polls_.on_request = std::move(hook);
  }
  void start_with(Answer answer) {
    std::lock_guard lock(mutex_);
    starts_.fallback = std::move(answer);
  }
  void queue_start(Answer answer) {
    std::lock_guard lock(mutex_);
    starts_.queued.push_back(std::move(answer));
  }
  void poll_with(Answer answer) {
    std::lock_guard lock(mutex_);
    polls_.fallback = std::move(answer);
  }
  void queue_poll(Answer answer) {
    std::lock_guard lock(mutex_);
    polls_.queued.push_back(std::move(answer));
  }
  // Times count from now on; earlier requests are forgotten.
  void restart_clock() {
    std::lock_guard lock(mutex_);
    began_ = clock.steady_now();
    for (Script* script : {&starts_, &polls_}) script->at.clear();
  }
  std::vector<int64_t> start_times() {
    std::lock_guard lock(mutex_);
    return starts_.at;
  }
  std::vector<int64_t> poll_times() {
    std::lock_guard lock(mutex_);
    return polls_.at;
  }

  LoginOutcome log_in(Lang lang = Lang::En) {
    auto client = ServiceClient::create(service.base_url(), "");
    EXPECT_TRUE(client.ok());
    return drive(executor,
                 login::device_login(
                     std::move(client).value(), "Menu bar app", DeviceKind::Macos, lang,
                     [this](std::string_view code) { codes.emplace_back(code); }, launcher));
  }

  static Notice error(std::string text) { return {std::move(text), true}; }

  ManualClock clock;
  Executor executor{clock};

 private:
  // Before the service, whose handlers use them until it stops.
  std::mutex mutex_;
  Script starts_;
  Script polls_;
  kq_runtime::clock::SteadyTime began_ = clock.steady_now();

 protected:
  FakeService service;
  std::shared_ptr<kq_desktop_client::system::RecordingLauncher> launcher =
      std::make_shared<kq_desktop_client::system::RecordingLauncher>();
  std::vector<std::string> codes;
};

const Notice kExpired{"✗ The code has expired – please try again", true};

std::vector<int64_t> every(int64_t step, int64_t first, size_t count) {
  std::vector<int64_t> times;
  for (size_t i = 0; i < count; ++i) times.push_back(first + step * static_cast<int64_t>(i));
  return times;
}

TEST_F(LoginTest, ApprovedLoginReturnsTokenAndUserAfterShowingCodeAndOpeningBrowser) {
  kq_log::Capture capture;
  queue_poll(poll_status("pending"));
  queue_poll(approved());
  const LoginOutcome outcome = log_in();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(outcome->token, kToken);
  EXPECT_EQ(outcome->me.username, "ada");
  EXPECT_EQ(outcome->me.device_name, "Menu bar app");
  EXPECT_EQ(codes, std::vector<std::string>{"WXYZ-1234"});
  EXPECT_EQ(launcher->launches(),
            (std::vector<std::vector<std::string>>{{"xdg-open", std::string(kVerificationUrl)}}));
  EXPECT_EQ(start_times(), std::vector<int64_t>{0});
  EXPECT_EQ(poll_times(), (std::vector<int64_t>{5, 10}));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"name":"Menu bar app","kind":"macos"})");
  EXPECT_EQ(requests[1].body, R"({"deviceCode":"dc-SECRET-4711"})");
  for (const auto& line : capture.lines())
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(LoginTest, PollsAtTheBoundedIntervalUntilTheBudgetIsSpent) {
  struct Case {
    int64_t interval;
    int64_t expires;
    std::vector<int64_t> polls;  // seconds after the start
  };
  const Case cases[] = {
      // Lifetime 600 less one interval leaves 595 s: 119 polls, the last at 595 s.
      {5, 600, every(5, 5, 119)},
      {0, 20, every(1, 1, 19)},
      {-7, 12, every(1, 1, 11)},
      // The interval counts as 60, the lifetime as 3600.
      {120, 99999, every(60, 60, 59)},
      // A lifetime of 5 counts as 10.
      {1, 5, every(1, 1, 9)},
      // Budget 5 with interval 5: one poll, then expired without a second.
      {5, 10, {5}},
      // An interval longer than the lifetime leaves no budget, but the first poll still comes.
      {60, 10, {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << " expires " << c.expires);
    restart_clock();
    start_with(Answer::json(start_body(c.interval, c.expires)));
    const LoginOutcome outcome = log_in();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), kExpired);
    EXPECT_EQ(start_times(), std::vector<int64_t>{0});
    EXPECT_EQ(poll_times(), c.polls);
  }
}

// The INFO lines of the login module.
std::vector<std::string> login_lines(const kq_log::Capture& capture) {
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) {
    if (event.target == login::kTarget) lines.push_back(event.line);
  }
  return lines;
}

std::string rate_limit_line(uint64_t seconds) {
  return "INFO kq_desktop_client::login: device login rate limited, retrying after_seconds=" +
         std::to_string(seconds);
}

std::string unexpected(std::string_view body) {
  return "✗ Login failed: The service sent an unexpected answer: " +
         kq_core::wire::decode<kq_core::proto::device_auth::DeviceAuthPoll>(body).error().display();
}

TEST_F(LoginTest, RateLimitedStartWaitsTheBoundedRetryAfterAndTriesAgain) {
  struct Case {
    std::optional<std::string> retry_after;
    int64_t wait;
  };
  const Case cases[] = {
      {"0", 1},
      {"7200", 300},
      {"300", 300},
      {" +7 ", 7},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 10},
      {std::nullopt, 10},
      {"-3", 10},
      {"+", 10},
      {"1.5", 10},
      {"99999999999999999999", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("(none)"));
    kq_log::Capture capture;
    restart_clock();
    queue_start(rate_limited(c.retry_after));
    queue_poll(approved());
    const LoginOutcome outcome = log_in();
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(start_times(), (std::vector<int64_t>{0, c.wait}));
    EXPECT_EQ(poll_times(), std::vector<int64_t>{c.wait + 5});
    EXPECT_EQ(login_lines(capture),
              std::vector<std::string>{rate_limit_line(static_cast<uint64_t>(c.wait))});
  }
}

TEST_F(LoginTest, RateLimitedStartGivesUpAtTheLongestCodeLifetime) {
  // Retries at 0, 300, ..., 3300 s; the next wait would reach 3600 s, the longest a code lives.
  for (int i = 0; i < 20; ++i) queue_start(rate_limited("300"));
  queue_start(Answer::json(start_body(5, 600)));
  const LoginOutcome outcome = log_in();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), error("✗ Login failed: The service answered 429: slow down"));
  EXPECT_EQ(start_times(), every(300, 0, 12));
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(launcher->launches().empty());
}

TEST_F(LoginTest, FailedStartEndsAtOnceWithTheReason) {
  const std::string unreadable = R"({"deviceCode":"x","userCode":"y"})";
  struct Case {
    Answer answer;
    std::string notice;  // a prefix where the transport's wording follows
  };
  const std::vector<Case> cases = {
      {Answer::html(503, "<h1>maintenance</h1>"), "✗ Login failed: The service answered 503."},
      {Answer::api_error(403, "forbidden", "devices are disabled"),
       "✗ Login failed: The service answered 403: devices are disabled"},
      {Answer::json(unreadable),
       "✗ Login failed: The service sent an unexpected answer: " +
           kq_core::wire::decode<DeviceAuthStartResponse>(unreadable).error().display()},
      {dropped(), "✗ Login failed: Network error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    restart_clock();
    start_with(c.answer);
    const LoginOutcome outcome = log_in();
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().is_error);
    EXPECT_EQ(outcome.error().text.substr(0, c.notice.size()), c.notice);
    EXPECT_EQ(start_times(), std::vector<int64_t>{0});
    EXPECT_TRUE(poll_times().empty());
  }
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(launcher->launches().empty());
}

TEST_F(LoginTest, RateLimitedPollWaitsAtLeastTheIntervalAndAtMostFiveMinutes) {
  struct Case {
    std::optional<std::string> retry_after;
    int64_t next_poll;
  };
  const Case cases[] = {
      {"2", 10}, {"7", 12}, {"1000", 305}, {std::nullopt, 10}, {"soon", 10}, {"0", 10},
  };
  kq_log::Capture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("(none)"));
    restart_clock();
    queue_poll(rate_limited(c.retry_after));
    queue_poll(approved());
    const LoginOutcome outcome = log_in();
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(poll_times(), (std::vector<int64_t>{5, c.next_poll}));
  }
  EXPECT_TRUE(login_lines(capture).empty());
}

TEST_F(LoginTest, RateLimitWaitOfAPollComesOutOfTheBudget) {
  // 595 s of budget: 300 s go to the rate limit, the rest is polled at the interval.
  queue_poll(rate_limited("1000"));
  const LoginOutcome outcome = log_in();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kExpired);
  std::vector<int64_t> expected{5};
  for (int64_t at : every(5, 305, 59)) expected.push_back(at);
  EXPECT_EQ(poll_times(), expected);
}

TEST_F(LoginTest, TransientPollFailuresKeepPollingAtTheInterval) {
  queue_poll(dropped());
  queue_poll(Answer::html(503, "<h1>down</h1>"));
  queue_poll(Answer::api_error(500, "internal", "db down"));
  queue_poll(rate_limited(std::nullopt));
  queue_poll(poll_status("pending"));
  queue_poll(approved());
  const LoginOutcome outcome = log_in();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(outcome->token, kToken);
  EXPECT_EQ(poll_times(), every(5, 5, 6));
}

TEST_F(LoginTest, ServiceThatStopsAnsweringEndsAsExpiredWhenTheBudgetIsSpent) {
  start_with(Answer::json(start_body(5, 30)));
  poll_with(dropped());
  const LoginOutcome outcome = log_in();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kExpired);
  EXPECT_EQ(poll_times(), every(5, 5, 5));
}

TEST_F(LoginTest, SlowAnswersCountAgainstTheCodesLifetime) {
  // Every poll takes 15 s to answer: the code, issued at 0 s for 60 s, has expired when the
  // third answer arrives, although the waits alone used only 15 s of the budget.
  start_with(Answer::json(start_body(5, 60)));
  on_poll([this](size_t) { clock.advance(15s); });
  const auto began = clock.steady_now();
  const LoginOutcome outcome = log_in();
  on_poll(nullptr);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kExpired);
  EXPECT_EQ(poll_times(), (std::vector<int64_t>{5, 25, 45}));
  EXPECT_EQ(clock.steady_now() - began, 60s);
}

TEST_F(LoginTest, FinalPollAnswersEndTheLogin) {
  const std::string waiting = R"({"status":"waiting"})";
  const std::string no_me = R"({"status":"approved","token":"tok-SECRET-0815"})";
  const std::string blank_token = R"({"status":"approved","token":" \t","me":)" + kMe + "}";
  struct Case {
    Answer answer;
    Lang lang;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {Answer::api_error(403, "forbidden", "not your device"), Lang::En,
       "✗ Login failed: The service answered 403: not your device"},
      {Answer::html(400, "<p>bad</p>"), Lang::En, "✗ Login failed: The service answered 400."},
      {Answer::empty(404), Lang::En, "✗ Login failed: The service answered 404."},
      {Answer::json(waiting), Lang::En, unexpected(waiting)},
      {Answer::json(no_me), Lang::En, unexpected(no_me)},
      {Answer::json("<html>"), Lang::En, unexpected("<html>")},
      {Answer::json(blank_token), Lang::En,
       "✗ Login failed: The service sent an unexpected answer: the approval carries no device "
       "token"},
      {poll_status("denied"), Lang::En, "✗ The request was denied"},
      {poll_status("denied"), Lang::De, "✗ Die Anfrage wurde abgelehnt"},
      {poll_status("expired"), Lang::En, kExpired.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    restart_clock();
    queue_poll(c.answer);
    const LoginOutcome outcome = log_in(c.lang);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), error(c.notice));
    EXPECT_EQ(outcome.error().text.find("SECRET"), std::string::npos);
    EXPECT_EQ(poll_times(), std::vector<int64_t>{5});
  }
}

TEST_F(LoginTest, FailingBrowserDoesNotStopTheLogin) {
  kq_log::Capture capture;
  launcher->fail_with("no opener");
  queue_poll(approved());
  const LoginOutcome outcome = log_in();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(launcher->launches().size(), 1u);
  EXPECT_TRUE(capture.contains("cannot open the browser"));
  EXPECT_EQ(poll_times(), std::vector<int64_t>{5});
}

TEST_F(LoginTest, StatefulServiceApprovesAfterItsPolls) {
  FakeService stateful_service;
  kq_testing::StatefulService stateful(
      stateful_service, kq_testing::StatefulService::fixture_state(), {"stateful-token", 3, 2});
  auto client = ServiceClient::create(stateful_service.base_url(), "");
  ASSERT_TRUE(client.ok());
  const auto began = clock.steady_now();
  const LoginOutcome outcome =
      drive(executor, login::device_login(std::move(client).value(), "Menu bar app",
                                          DeviceKind::Macos, Lang::En, nullptr, launcher));
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(outcome->token, "stateful-token");
  EXPECT_EQ(outcome->me, kq_testing::StatefulService::fixture_state().user);
  EXPECT_EQ(clock.steady_now() - began, 6s);
}

TEST_F(LoginTest, DroppingTheLoginStopsItsPolling) {
  // The second poll resolves the other side of a race, which drops the login while it waits
  // for that poll's answer.
  auto [second_poll, seen] = kq_runtime::bridge::completion<bool>();
  on_poll([second_poll = second_poll](size_t count) {
    if (count == 2) second_poll.complete(true);
  });
  auto client = ServiceClient::create(service.base_url(), "");
  ASSERT_TRUE(client.ok());
  auto wait_for = [](kq_runtime::bridge::Completion<bool> done) -> kq_runtime::task::Task<void> {
    (void)co_await std::move(done);
  };
  auto raced = drive(
      executor,
      kq_runtime::task::race(login::device_login(std::move(client).value(), "Menu bar app",
                                                 DeviceKind::Macos, Lang::En, nullptr, launcher),
                             wait_for(std::move(seen))));
  EXPECT_EQ(raced.index(), 1u);
  executor.advance(std::chrono::minutes(30));
  EXPECT_EQ(poll_times(), (std::vector<int64_t>{5, 10}));
  on_poll(nullptr);
}

// ---- connection test ------------------------------------------------------------------------

TEST_F(LoginTest, ConnectionTestReportsTheUserOrTheError) {
  struct Case {
    std::optional<Answer> answer;  // none: nothing listens
    Lang lang;
    Notice notice;  // a prefix where the transport's wording follows
  };
  const std::vector<Case> cases = {
      {Answer::json(kMe),
       Lang::En,
       {"✓ Connected as Ada Lovelace (ada) · device “Menu bar app”", false}},
      {Answer::json(kMe),
       Lang::De,
       {"✓ Verbunden als Ada Lovelace (ada) · Gerät „Menu bar app“", false}},
      {Answer::api_error(401, "unauthorized", "bad token"), Lang::En,
       error("✗ The service rejected the credentials (401).")},
      {Answer::api_error(500, "internal", "db down"), Lang::En, error("✗ db down")},
      {std::nullopt, Lang::En, error("✗ Network error: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice.text);
    std::string url = service.base_url();
    std::optional<FakeService> closed;
    if (c.answer) {
      service.enqueue("GET", "/api/v1/me", *c.answer);
    } else {
      closed.emplace();
      url = closed->base_url();
      closed.reset();
    }
    auto client = ServiceClient::create(url, "tok");
    ASSERT_TRUE(client.ok());
    const Notice notice =
        drive(executor, login::test_connection(std::move(client).value(), c.lang));
    EXPECT_EQ(notice.is_error, c.notice.is_error);
    EXPECT_EQ(notice.text.substr(0, c.notice.text.size()), c.notice.text);
  }
}

TEST(LoginNotices, ConnectedAsNamesUserAndDevice) {
  kq_core::proto::MeDto me;
  me.name = "N";
  me.username = "U";
  me.device_name = "D";
  EXPECT_EQ(login::connected_as(Lang::En, me),
            (Notice{"✓ Connected as N (U) · device “D”", false}));
  EXPECT_EQ(login::failed(Lang::En, "boom"), (Notice{"✗ Login failed: boom", true}));
}

TEST(LoginNumbers, RetryAfterReadsPlainSecondsOnly) {
  struct Case {
    std::string_view value;
    std::optional<uint64_t> seconds;
  };
  const Case cases[] = {
      {"120", 120},
      {" +42\t", 42},
      {"0007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(login::retry_after_seconds(c.value), c.seconds) << c.value;
}

}  // namespace
