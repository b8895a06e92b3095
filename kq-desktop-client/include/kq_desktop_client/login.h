// The device login, which gives the client its device token, and the connection test that checks
// a token against the service: both end in the status line of the settings tab (a `Notice`).
//
// `device_login` is one task on the UI thread's executor from start to result. It owns its
// service client and the device code for its whole life; dropping the task cancels the exchange
// at its current step and leaves nothing behind. Its waits (the service's poll interval and any
// rate-limit wait) sleep on the executor's clock, so tests run whole logins on a manual clock.
// The browser is opened by one job on the executor's blocking pool.
//
// The device code and the token are secrets: neither reaches a log event or a notice.
#pragma once

#include <kq_core/proto.h>
#include <kq_core/proto/device_auth.h>
#include <kq_core/result.h>
#include <kq_desktop_client/notice.h>
#include <kq_desktop_client/system.h>
#include <kq_i18n/lang.h>
#include <kq_runtime/task.h>
#include <kq_service_client/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kq_desktop_client::login {

inline constexpr std::string_view kTarget = "kq_desktop_client::login";

// What an approved login hands back: the new device token (a secret) and the user and device as
// the service registered them.
struct LoginSuccess {
  std::string token;
  kq_core::proto::MeDto me;
  friend bool operator==(const LoginSuccess&, const LoginSuccess&) = default;
};

// The token and user record, or the error notice ready to show.
using LoginOutcome = kq_core::Result<LoginSuccess, notice::Notice>;

// Called once, with the user code, right after the service accepted the start.
using CodeCallback = std::function<void(std::string_view user_code)>;

// ---- the exchange's numbers -------------------------------------------------------------------

// A retry-after value as whole seconds: white space trimmed, then an optional "+" and decimal
// digits fitting 64 bits. Anything else (a date, a sign alone, a minus, an overflow) is none.
std::optional<uint64_t> retry_after_seconds(std::string_view value);

// The wait after a rate-limited start: the retry-after seconds bounded to 1..300, or 10 s when
// the header is missing or unusable.
uint64_t start_retry_wait(const std::optional<std::string>& retry_after);

// The wait after a rate-limited poll: the retry-after seconds bounded to interval..300, or the
// interval when the header is missing or unusable.
uint64_t poll_retry_wait(const std::optional<std::string>& retry_after, uint64_t interval);

// The polling schedule of an accepted start: the interval (the service's, bounded to 1..60 s),
// the code's lifetime (the service's, bounded to 10..3600 s) and the time budget the waits use up
// (the lifetime less one interval, at least 0).
struct PollSchedule {
  uint64_t interval = 1;
  uint64_t lifetime = 10;
  uint64_t budget = 0;
  friend bool operator==(const PollSchedule&, const PollSchedule&) = default;
};
PollSchedule poll_schedule(const kq_core::proto::device_auth::DeviceAuthStartResponse& start);

// ---- the exchange -----------------------------------------------------------------------------

// Runs the whole device login: start (waiting out rate limits, but never past the longest
// lifetime a code can have), report the user code, open the verification page in the browser
// through `launcher`, then poll at the interval until the service approves or denies, or until
// the budget of waits or the code's lifetime on the executor's clock runs out (slow answers count
// too). Every failure is a notice flagged as an error: "client-device-login-failed" with the
// reason (an approval without a token is one), "client-login-denied" or "client-login-expired",
// in `lang`.
kq_runtime::task::Task<LoginOutcome> device_login(
    kq_service_client::client::ServiceClient client, std::string device_name,
    kq_core::proto::DeviceKind kind, kq_i18n::Lang lang, CodeCallback on_code,
    std::shared_ptr<system::Launcher> launcher = std::make_shared<system::SpawnLauncher>());

// ---- status lines -----------------------------------------------------------------------------

// Asks the service who the token belongs to: "client-connected-as" on success, else
// "client-failed-detail" with the error's user-facing text, flagged as an error.
kq_runtime::task::Task<notice::Notice> test_connection(
    kq_service_client::client::ServiceClient client, kq_i18n::Lang lang);

// "client-connected-as" with the user's name and username and the device's name.
notice::Notice connected_as(kq_i18n::Lang lang, const kq_core::proto::MeDto& me);

// "client-device-login-failed" with the message, flagged as an error.
notice::Notice failed(kq_i18n::Lang lang, std::string_view message);

}  // namespace kq_desktop_client::login
