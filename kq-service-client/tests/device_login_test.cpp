/*
 * Checks the two device login calls, start and poll, against a fake service. Unlike other client
 * calls they return a LoginAnswer and not an Outcome: a 429 or 503 is an answer like a 200, with
 * its body and retry-after kept for the caller. Status 0 means that no complete answer came, and
 * the body then holds the transport error. The last test follows both calls to the service and
 * shows that neither the stored token nor the secrets in the bodies end up where they should not.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_service_client/client.h>
#include <kq_service_client/device_login.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kq_service_client::client::ServiceClient;
using kq_service_client::device_login::LoginAnswer;
using kq_testing::Answer;
using kq_testing::FakeService;

constexpr std::string_view kStartPath = "/api/v1/device-auth";
constexpr std::string_view kPollPath = "/api/v1/device-auth/token";

// Each test gets its own service and executor, so scripted answers and recorded requests start out
// empty.
class DeviceLoginAnswer : public ::testing::Test {
 protected:
  // The client does hold a token, so a request without an authorization header shows that the
  // login calls leave it out, not that there was none to send.
  ServiceClient client() {
    auto made = ServiceClient::create(service.base_url(), "stored-token-never-sent");
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }
  // Makes a new client for each poll, so a language set on another client has no effect here. The
  // default code serves the tests that look only at the answer.
  LoginAnswer poll(std::string device_code = "dc-1") {
    return kq_testing::block_on(executor, client().device_login_poll(std::move(device_code)));
  }

  FakeService service;
  kq_runtime::executor::Executor executor;
};

TEST_F(DeviceLoginAnswer, RecordsStatusBodyAndUsableRetryAfter) {
  struct Case {
    Answer answer;
    LoginAnswer expected;
  };
  // Replaces the answer's whole header list; it does not add to it.
  auto with_headers = [](Answer answer, kq_testing::Headers headers) {
    answer.headers = std::move(headers);
    return answer;
  };
  // Expected values are given as body, retry_after, status. A retry-after outside ASCII is
  // dropped, while one with a tab is kept. Bytes that are not UTF-8 are replaced one by one: in
  // "ok\xff\xc3(" both \xff and \xc3 become U+FFFD, and "(" survives because it does not continue
  // the sequence \xc3 began.
  const std::vector<Case> cases = {
      {Answer::json(R"({"status":"pending"})"), {R"({"status":"pending"})", std::nullopt, 200}},
      {with_headers(Answer::api_error(429, "rate_limited", "slow down"), {{"retry-after", "7"}}),
       {R"({"error":"rate_limited","message":"slow down"})", "7", 429}},
      // Whatever the form, a visible-ASCII value is kept as text; judging it is the caller's.
      {with_headers(Answer::empty(429), {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       {"", "Wed, 21 Oct 2026 07:28:00 GMT", 429}},
      {with_headers(Answer::empty(429), {{"retry-after", "1\t2"}}), {"", "1\t2", 429}},
      {with_headers(Answer::empty(429), {{"retry-after", "\xc3\xa9"}}), {"", std::nullopt, 429}},
      {Answer::html(503, "<h1>down</h1>"), {"<h1>down</h1>", std::nullopt, 503}},
      {Answer::json("ok\xff\xc3(", 200), {"ok\xef\xbf\xbd\xef\xbf\xbd(", std::nullopt, 200}},
  };
  for (const Case& c : cases) {
    service.enqueue("POST", std::string(kPollPath), c.answer);
    EXPECT_EQ(poll(), c.expected) << c.expected.debug();
  }
}

TEST_F(DeviceLoginAnswer, NoAnswerIsStatusZeroWithTheTransportError) {
  kq_log::Capture capture;
  Answer drop;
  drop.fault = Answer::Fault::Drop;
  service.enqueue("POST", std::string(kPollPath), drop);
  const LoginAnswer dropped = poll();
  EXPECT_EQ(dropped.status, 0);
  EXPECT_FALSE(dropped.body.empty());
  EXPECT_EQ(dropped.retry_after, std::nullopt);
  const std::vector<std::string> sent_lines = capture.lines();
  ASSERT_EQ(sent_lines.size(), 1u);
  // The logged error and the body are the same text, so the caller can show what the log says.
  EXPECT_EQ(sent_lines[0],
            "DEBUG kq_service_client::device_login: device login request failed "
            "path=/api/v1/device-auth/token error=" +
                dropped.body);

  // An answer that began but whose body was cut short: status 0 too, and no event.
  capture.clear();
  Answer cut = Answer::json(std::string(4000, 'x'));
  cut.fault = Answer::Fault::CutShort;
  service.enqueue("POST", std::string(kPollPath), cut);
  const LoginAnswer cut_short = poll();
  EXPECT_EQ(cut_short.status, 0);
  EXPECT_FALSE(cut_short.body.empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DeviceLoginAnswer, RequestsCarryTheirBodiesAndNoTokenAndLogNoSecret) {
  kq_log::Capture capture;
  service.on("POST", std::string(kStartPath), Answer::json(R"({"deviceCode":"dc-SECRET"})"));
  service.on("POST", std::string(kPollPath), Answer::json(R"({"token":"tok-SECRET"})"));
  ServiceClient c = client();
  c.set_lang(kq_i18n::Lang::De);
  const LoginAnswer started = kq_testing::block_on(
      executor, c.device_login_start("Menu bar app", kq_core::proto::DeviceKind::Macos));
  EXPECT_EQ(started.status, 200);
  // poll() uses a client of its own without a language, which is why accept-language is checked on
  // request 0 only.
  EXPECT_EQ(poll("dc-SECRET").status, 200);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kStartPath);
  EXPECT_EQ(requests[0].body, R"({"name":"Menu bar app","kind":"macos"})");
  EXPECT_EQ(requests[0].header("accept-language"), "de");
  EXPECT_EQ(requests[1].path, kPollPath);
  EXPECT_EQ(requests[1].body, R"({"deviceCode":"dc-SECRET"})");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), std::nullopt);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
  // The whole log is compared: one line per call with path and status, and nothing of the bodies.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "DEBUG kq_service_client::device_login: device login response "
                                 "path=/api/v1/device-auth status=200",
                                 "DEBUG kq_service_client::device_login: device login response "
                                 "path=/api/v1/device-auth/token status=200",
                             }));
  // Both secrets end in this word, so one search covers the device code and the token.
  EXPECT_FALSE(capture.contains("SECRET"));
}

}  // namespace
