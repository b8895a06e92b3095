/*
 * Covers the device login exchange in two layers: the JSON messages that start a login and poll
 * for its result, and the answer object that turns a response into a failure reason. Documents go
 * through wire::decode and are compared either field by field or by the outcome text, which is
 * "(read)" or the decoder's message. A second theme runs through both layers: device codes and
 * tokens must reach the decoded fields or the written JSON, yet be replaced by "<redacted>" in the
 * diagnostic form.
 */
#include <gtest/gtest.h>
#include <kq_core/client/device_login.h>
#include <kq_core/proto/device_auth.h>

#include <string>

#include "wire_testing.h"

namespace kq_core::proto::device_auth {
namespace {

using kq_core::testing::outcome;

constexpr const char* kMe =
    R"({"userId":"67e55044-10b1-426f-9247-bb680e5fe0c8","username":"jdoe","name":"Jane",)"
    R"("deviceId":"11111111-2222-3333-4444-555555555555","deviceName":"mac","deviceKind":"macos"})";

TEST(DeviceAuthStartResponse, FiveRequiredKeys) {
  // The unknown key `extra` has to be skipped together with its nested value.
  const std::string full =
      R"({"deviceCode":"dc-secret","userCode":"WXYZ-1234","verificationUrl":"https://t.example/device",)"
      R"("intervalSeconds":5,"expiresInSeconds":900,"extra":{"a":1}})";
  const auto r = wire::decode<DeviceAuthStartResponse>(full);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->device_code, "dc-secret");
  EXPECT_EQ(r->interval_seconds, 5);
  EXPECT_EQ(r->expires_in_seconds, 900);
  EXPECT_EQ(outcome<DeviceAuthStartResponse>(
                R"({"deviceCode":"d","userCode":"u","verificationUrl":"v","intervalSeconds":5})"),
            "missing field `expiresInSeconds`");
  // 5.0 is refused although its value is whole, because the spelling of the number decides its
  // type.
  EXPECT_EQ(
      outcome<DeviceAuthStartResponse>(
          R"({"deviceCode":"d","userCode":"u","verificationUrl":"v","intervalSeconds":5.0,"expiresInSeconds":1})"),
      "invalid type: floating point `5.0`, expected i64");
  // An array is read by position, so four values fail on the length and not on a named field.
  EXPECT_EQ(outcome<DeviceAuthStartResponse>(R"(["d","u","v",5])"),
            "invalid length 4, expected struct DeviceAuthStartResponse with 5 elements");
  // The device code never shows in the diagnostic form.
  const std::string shown = r->debug();
  EXPECT_EQ(shown.find("dc-secret"), std::string::npos) << shown;
  EXPECT_EQ(
      shown,
      R"(DeviceAuthStartResponse { device_code: "<redacted>", user_code: "WXYZ-1234", )"
      R"(verification_url: "https://t.example/device", interval_seconds: 5, expires_in_seconds: 900 })");
}

TEST(DeviceAuthPoll, TaggedByStatus) {
  struct Case {
    std::string doc;
    std::string expected;
  };
  // The status selects which other keys matter: `denied` reads even though its token is a number,
  // while `approved` needs both `token` and `me`. An empty `me` fails with the message of its own
  // first missing key, and a repeated `token` is an error even though both values are strings.
  const Case cases[] = {
      {R"({"status":"pending"})", "(read)"},
      {R"({"status":"denied","token":5})", "(read)"},
      {R"({"status":"expired"})", "(read)"},
      {R"({"status":"approved","token":"t"})", "missing field `me`"},
      {R"({"status":"waiting"})",
       "unknown variant `waiting`, expected one of `pending`, `approved`, `denied`, `expired`"},
      {R"({"token":"t"})", "missing field `status`"},
      {R"({"status":"approved","token":"t","me":{}})", "missing field `userId`"},
      {R"({"status":"approved","token":"t","token":"u","me":)" + std::string(kMe) + "}",
       "duplicate field `token`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<DeviceAuthPoll>(c.doc), c.expected) << c.doc;
  // The tag comes last here, so the decoder may not depend on seeing `status` before the fields it
  // governs.
  const auto approved = wire::decode<DeviceAuthPoll>(R"({"token":"tok-secret","me":)" +
                                                     std::string(kMe) + R"(,"status":"approved"})");
  ASSERT_TRUE(approved.ok()) << approved.error();
  const auto& a = std::get<DeviceAuthPoll::Approved>(*approved);
  EXPECT_EQ(a.token, "tok-secret");
  EXPECT_EQ(a.me.device_name, "mac");
  const std::string shown = approved->debug();
  EXPECT_EQ(shown.find("tok-secret"), std::string::npos) << shown;
  // With position 0, rfind can match only at the very start, which makes this a prefix check and
  // leaves the later fields of `me` unchecked.
  EXPECT_EQ(shown.rfind(R"(Approved { token: "<redacted>", me: MeDto { user_id: 67e55044)", 0), 0u)
      << shown;
  EXPECT_EQ(wire::decode<DeviceAuthPoll>(R"({"status":"pending"})")->debug(), "Pending");
}

TEST(DeviceAuthRequests, WrittenCompactly) {
  EXPECT_EQ(wire::encode(DeviceAuthStartRequest{"Jane's Mac", DeviceKind::Macos}),
            R"({"name":"Jane's Mac","kind":"macos"})");
  EXPECT_EQ(wire::encode(DeviceAuthStartRequest{"x", DeviceKind::Other}),
            R"({"name":"x","kind":"other"})");
  const DeviceAuthPollRequest poll{"dc-secret"};
  EXPECT_EQ(wire::encode(poll), R"({"deviceCode":"dc-secret"})");
  EXPECT_EQ(poll.debug(), R"(DeviceAuthPollRequest { device_code: "<redacted>" })");
}

}  // namespace
}  // namespace kq_core::proto::device_auth

namespace kq_core::client::device_login {
namespace {

TEST(LoginAnswer, FailureTakesReasonThenErrorBodyThenTransportText) {
  struct Case {
    LoginAnswer answer;
    std::optional<std::string_view> reason;
    LoginFailure expected;
  };
  // An explicit reason wins over the body, as "expired" does over "m" with status 429. Without
  // one, the `message` of a JSON error body is used. A body that is not such an error gives an
  // empty reason under status 500, but is itself the reason under status 0, where it holds the
  // transport's text. The status passes through unchanged in all rows.
  const Case cases[] = {
      {{R"({"error":"internal","message":"db down"})", std::nullopt, 500},
       std::nullopt,
       {"db down", 500}},
      {{"<html>oops</html>", std::nullopt, 500}, std::nullopt, {"", 500}},
      {{"connection refused", std::nullopt, 0}, std::nullopt, {"connection refused", 0}},
      {{R"({"error":"e","message":"m"})", std::nullopt, 429}, "expired", {"expired", 429}},
      {{"", std::nullopt, 0}, "R", {"R", 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer.failure(c.reason), c.expected) << c.answer.body;
}

TEST(LoginAnswer, SuccessfulBodiesAreRedactedInTheDiagnosticForm) {
  // The whole body is replaced for 200 and 201, not just the secret value in it.
  const LoginAnswer approved{R"({"status":"approved","token":"tok-secret","me":{}})", std::nullopt,
                             200};
  EXPECT_EQ(approved.debug(),
            R"(LoginAnswer { body: "<redacted>", retry_after: None, status: 200 })");
  const LoginAnswer started{R"({"deviceCode":"dc-secret"})", std::nullopt, 201};
  EXPECT_EQ(started.debug().find("dc-secret"), std::string::npos);
  const LoginAnswer limited{R"({"error":"slow_down","message":"wait"})", "7", 429};
  // An error body stays readable for diagnosis, with its inner quotes escaped.
  EXPECT_EQ(
      limited.debug(),
      R"(LoginAnswer { body: "{\"error\":\"slow_down\",\"message\":\"wait\"}", retry_after: Some("7"), status: 429 })");
}

}  // namespace
}  // namespace kq_core::client::device_login
