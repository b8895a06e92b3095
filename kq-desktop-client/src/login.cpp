#include <kq_core/text.h>
#include <kq_core/wire.h>
#include <kq_desktop_client/errors.h>
#include <kq_desktop_client/login.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_runtime/blocking.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kq_desktop_client::login {

namespace {

using kq_core::Err;
using kq_core::client::device_login::LoginAnswer;
using kq_core::proto::device_auth::DeviceAuthPoll;
using kq_core::proto::device_auth::DeviceAuthStartResponse;
using kq_i18n::Lang;
using kq_i18n::translate::Args;
using kq_runtime::task::Task;

constexpr uint64_t kMinInterval = 1;
constexpr uint64_t kMaxInterval = 60;
constexpr int64_t kMinLifetime = 10;
constexpr int64_t kMaxLifetime = 3600;
constexpr uint64_t kMinStartWait = 1;
constexpr uint64_t kMaxRateLimitWait = 300;
constexpr uint64_t kStartWaitWithoutHeader = 10;

bool is_success(uint16_t status) {
  return status >= 200 && status <= 299;
}

std::optional<uint64_t> header_seconds(const std::optional<std::string>& retry_after) {
  if (!retry_after) return std::nullopt;
  return retry_after_seconds(*retry_after);
}

notice::Notice answer_failed(Lang lang, const LoginAnswer& answer,
                             std::optional<std::string_view> reason = std::nullopt) {
  return failed(lang, lang.login_failure(answer.failure(reason)));
}

notice::Notice error_notice(Lang lang, std::string_view id) {
  return {lang.lookup(id), true};
}

// Waits are at most a few minutes: plain seconds on the executor's clock.
kq_runtime::task::Sleep sleep_seconds(uint64_t seconds) {
  return kq_runtime::task::sleep_for(std::chrono::seconds(static_cast<int64_t>(seconds)));
}

kq_runtime::executor::SteadyTime now() {
  return kq_runtime::executor::Executor::current()->now();
}

// Whether a wait of `seconds` from now would reach `deadline`: the time left is not above it.
bool reaches(kq_runtime::executor::SteadyTime deadline, uint64_t seconds) {
  return deadline - now() <= std::chrono::seconds(static_cast<int64_t>(seconds));
}

// Asks the browser to open the page, as one job on the blocking pool; awaiting it waits until
// that attempt is over. Its outcome does not matter: the user sees the code and can open the page
// by hand. The job holds its own copies, so a login dropped meanwhile leaves it nothing dangling.
// A plain function, not a coroutine: gcc 12 mishandles a lambda that captures a coroutine's
// parameter by move (both end up owning the same buffer).
auto open_browser(std::string url, std::shared_ptr<system::Launcher> launcher) {
  // The job answers a value: gcc 12 misjudges the join result of a void job as uninitialised.
  return kq_runtime::blocking::spawn_blocking(
      [url = std::move(url), launcher = std::move(launcher)]() mutable {
        system::open_url(std::move(url), *launcher);
        return true;
      });
}

}  // namespace

std::optional<uint64_t> retry_after_seconds(std::string_view value) {
  return kq_core::text::parse_u64(kq_core::text::trim(value));
}

uint64_t start_retry_wait(const std::optional<std::string>& retry_after) {
  const auto seconds = header_seconds(retry_after);
  if (!seconds) return kStartWaitWithoutHeader;
  return std::clamp(*seconds, kMinStartWait, kMaxRateLimitWait);
}

uint64_t poll_retry_wait(const std::optional<std::string>& retry_after, uint64_t interval) {
  const auto seconds = header_seconds(retry_after);
  if (!seconds) return interval;
  return std::clamp(*seconds, std::min(interval, kMaxRateLimitWait), kMaxRateLimitWait);
}

PollSchedule poll_schedule(const DeviceAuthStartResponse& start) {
  const auto interval = static_cast<uint64_t>(std::clamp<int64_t>(
      start.interval_seconds, kMinInterval, static_cast<int64_t>(kMaxInterval)));
  const auto lifetime =
      static_cast<uint64_t>(std::clamp(start.expires_in_seconds, kMinLifetime, kMaxLifetime));
  return {interval, lifetime, lifetime > interval ? lifetime - interval : 0};
}

Task<LoginOutcome> device_login(kq_service_client::client::ServiceClient client,
                                std::string device_name, kq_core::proto::DeviceKind kind, Lang lang,
                                CodeCallback on_code, std::shared_ptr<system::Launcher> launcher) {
  // Start, for as long as the service rate-limits it, but no longer than a code could live: a
  // service that keeps refusing would otherwise keep the login waiting for ever.
  const auto give_up_starting = now() + std::chrono::seconds(kMaxLifetime);
  DeviceAuthStartResponse start;
  for (;;) {
    const LoginAnswer answer = co_await client.device_login_start(device_name, kind);
    if (answer.status == 429) {
      const uint64_t wait = start_retry_wait(answer.retry_after);
      if (reaches(give_up_starting, wait)) co_return Err(answer_failed(lang, answer));
      KQ_LOG_INFO(kTarget, "device login rate limited, retrying",
                  kq_log::number("after_seconds", wait));
      co_await sleep_seconds(wait);
      continue;
    }
    if (!is_success(answer.status)) co_return Err(answer_failed(lang, answer));
    auto read = kq_core::wire::decode<DeviceAuthStartResponse>(answer.body);
    if (!read.ok()) co_return Err(answer_failed(lang, answer, read.error().display()));
    start = std::move(read).value();
    break;
  }

  // The code lives from the service's answer on; the budget alone counts only the waits, so
  // slow answers would keep a dead code polling long after it expired.
  const PollSchedule schedule = poll_schedule(start);
  const auto code_expires = now() + std::chrono::seconds(static_cast<int64_t>(schedule.lifetime));
  if (on_code) on_code(start.user_code);
  const auto opened = co_await open_browser(start.verification_url, std::move(launcher));
  (void)opened;

  // Poll. A transient failure (no answer, 5xx, 429) never ends the login by itself: only the
  // budget does, so the whole phase lasts about the codes' lifetime.
  uint64_t budget = schedule.budget;
  uint64_t wait = schedule.interval;
  for (;;) {
    co_await sleep_seconds(wait);
    const LoginAnswer answer = co_await client.device_login_poll(start.device_code);
    uint64_t next = schedule.interval;
    if (answer.status == 429) {
      next = poll_retry_wait(answer.retry_after, schedule.interval);
    } else if (answer.status == 0 || (answer.status >= 500 && answer.status <= 599)) {
      // Keep polling at the interval.
    } else if (!is_success(answer.status)) {
      co_return Err(answer_failed(lang, answer));
    } else {
      auto read = kq_core::wire::decode<DeviceAuthPoll>(answer.body);
      if (!read.ok()) co_return Err(answer_failed(lang, answer, read.error().display()));
      if (auto* approved = std::get_if<DeviceAuthPoll::Approved>(&read.value())) {
        // Stored, a blank token would remove the one the device has: no login at all.
        if (kq_core::text::trim(approved->token).empty())
          co_return Err(answer_failed(lang, answer, "the approval carries no device token"));
        co_return LoginSuccess{std::move(approved->token), std::move(approved->me)};
      }
      if (std::holds_alternative<DeviceAuthPoll::Denied>(read.value()))
        co_return Err(error_notice(lang, "client-login-denied"));
      if (std::holds_alternative<DeviceAuthPoll::Expired>(read.value()))
        co_return Err(error_notice(lang, "client-login-expired"));
    }
    if (budget <= next || reaches(code_expires, next))
      co_return Err(error_notice(lang, "client-login-expired"));
    budget -= next;
    wait = next;
  }
}

Task<notice::Notice> test_connection(kq_service_client::client::ServiceClient client, Lang lang) {
  auto me = co_await client.me();
  if (me.ok()) co_return connected_as(lang, me.value());
  co_return notice::Notice{
      lang.lookup("client-failed-detail",
                  Args().set("message", errors::user_message(me.error(), lang))),
      true};
}

notice::Notice connected_as(Lang lang, const kq_core::proto::MeDto& me) {
  return {
      lang.lookup(
          "client-connected-as",
          Args().set("name", me.name).set("username", me.username).set("device", me.device_name)),
      false};
}

notice::Notice failed(Lang lang, std::string_view message) {
  return {lang.lookup("client-device-login-failed", Args().set("message", message)), true};
}

}  // namespace kq_desktop_client::login
