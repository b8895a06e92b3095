#include <kq_log/log.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_menubar/update.h>
#include <kq_menubar/writes.h>
#include <kq_runtime/executor.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace kq_menubar::poll {

namespace {

using namespace std::chrono_literals;
using kq_desktop_client::conn::ConnectionState;
using kq_runtime::clock::Duration;
using kq_runtime::clock::SteadyTime;
using kq_runtime::task::Task;
using kq_service_client::error::ClientError;

constexpr uint32_t kActivityLimit = 50;
constexpr auto kWindowInterval = 5s;
constexpr auto kLiveFloor = 300s;
constexpr auto kBackoffBase = 30s;
constexpr uint32_t kBackoffExponentCap = 10;
constexpr auto kBackoffCeiling = 300s;
// A routine update check is due when more than this many whole seconds have passed.
constexpr int64_t kUpdatePeriodSeconds = 3599;

// Writes only a changed value, so a steady connection does not wake its readers every cycle.
template <class T>
void assign(const kq_runtime::reactive::Signal<T>& signal, T value) {
  if (!(signal.peek() == value)) signal.set(std::move(value));
}

std::optional<kq_core::Instant> plus(kq_core::Instant at, Duration by) {
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(by).count();
  int64_t sum = 0;
  if (__builtin_add_overflow(at.unix_seconds(), seconds, &sum)) return std::nullopt;
  return kq_core::Instant::from_unix(sum, at.subsec_nanos());
}

// The loop's own state; lives in the frame of `run`.
struct Loop {
  Loop(state::Shared s, kq_runtime::executor::Executor& ex) : shared(std::move(s)), executor(ex) {}

  state::Shared shared;
  kq_runtime::executor::Executor& executor;
  uint32_t failures = 0;
  std::optional<SteadyTime> last_update_check;
  bool forced = false;  // a requested update check still owes its answer
  bool again = false;   // a write ended while the state was polled: poll once more at once

  bool update_due() const {
    if (forced || !last_update_check) return true;
    const auto elapsed = executor.now() - *last_update_check;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > kUpdatePeriodSeconds;
  }

  void answer_update(const update::Checked& checked) {
    shared.notice.set(update::answer(checked, shared.lang));
    forced = false;
  }

  Duration interval() const {
    const Duration configured = std::chrono::seconds(shared.settings.peek().poll_seconds);
    if (shared.live.peek()) return std::max<Duration>(configured, kLiveFloor);
    if (shared.window_open.peek()) return kWindowInterval;
    return configured;
  }

  NextWait not_configured() {
    shared.conn.set(ConnectionState::NotConfigured{});
    shared.state.set(std::nullopt);
    // No retry is coming: a banner must not count down to one.
    assign(shared.retry_at, std::optional<kq_core::Instant>());
    // Nothing will poll until the next command, so a requested check is answered now.
    if (forced) {
      const ConnectionState reason = ConnectionState::NotConfigured{};
      answer_update(update::Checked::Failed{reason.problem(shared.lang).value_or("")});
    }
    return std::nullopt;
  }

  Task<NextWait> cycle() {
    std::optional<kq_service_client::client::ServiceClient> client = shared.client();
    if (!client) co_return not_configured();

    const uint64_t write_snapshot = shared.write_gen.peek();
    auto polled = co_await client->state();
    if (!polled.ok()) co_return failed(std::move(polled).error());

    if (failures > 0 || !std::holds_alternative<ConnectionState::Connected>(shared.conn.peek())) {
      KQ_LOG_INFO(kTarget, "connected to the service", kq_log::display("base", client->base_url()));
    }
    failures = 0;
    KQ_LOG_TRACE(kTarget, "state polled", kq_log::number("tracked", polled->tracked.size()));
    // Whether a document that raced a service write is shown is the optimistic-write protocol's.
    switch (writes::judge_poll(shared, write_snapshot)) {
      case writes::Polled::Store:
        shared.state.set(std::move(polled).value());
        break;
      case writes::Polled::Drop:
        break;
      case writes::Polled::DropAndPollAgain:
        again = true;
        break;
    }
    assign(shared.conn, ConnectionState(ConnectionState::Connected{}));

    auto feed = co_await client->activity(kActivityLimit);
    if (feed.ok()) {
      shared.activity.set(state::ActivityFeed(std::move(feed).value()));
    } else {
      const std::string error = feed.error().display();
      KQ_LOG_WARN(kTarget, "fetching the activity log failed", kq_log::display("error", error));
      shared.activity.set(state::ActivityFeed(kq_core::Err(error)));
    }

    if (update_due()) {
      last_update_check = executor.now();
      const update::Checked checked = co_await update::check(*client, shared);
      if (forced) answer_update(checked);
    }

    assign(shared.retry_at, std::optional<kq_core::Instant>());
    co_return interval();
  }

  NextWait failed(const ClientError& error) {
    const std::string text = error.display();
    // The versions feed is not asked: the service is not answering as it should.
    if (forced) answer_update(update::Checked::Failed{text});
    if (failures < std::numeric_limits<uint32_t>::max()) ++failures;
    const Duration delay = backoff(failures);
    KQ_LOG_WARN(kTarget, "polling the service failed", kq_log::display("error", text),
                kq_log::number("failures", failures));
    if (error.is<ClientError::Unauthorized>()) shared.state.set(std::nullopt);
    shared.conn.set(ConnectionState::from_error(error));
    shared.retry_at.set(plus(state::to_instant(executor.clock().system_now()), delay));
    return delay;
  }
};

}  // namespace

Duration backoff(uint32_t failures) {
  const uint32_t shift = std::min(failures == 0 ? 0 : failures - 1, kBackoffExponentCap);
  return std::min<Duration>(kBackoffBase * (int64_t{1} << shift), kBackoffCeiling);
}

Task<void> run(Receiver commands, state::Shared shared, OnCycle on_cycle) {
  Loop loop(std::move(shared), *kq_runtime::executor::Executor::current());
  KQ_LOG_INFO(kTarget, "poll loop started");
  // Whichever command comes first starts the first cycle; a first CheckUpdate owes no answer.
  if (!co_await commands.recv()) co_return;
  for (;;) {
    loop.again = false;
    const NextWait wait = co_await loop.cycle();
    if (on_cycle) on_cycle(wait);
    // Commands that came during the cycle ask for one poll together: a burst of announcements
    // or repeated retries costs one cycle, and a requested update check among them is kept.
    bool queued = loop.again;
    while (auto pending = commands.try_recv()) {
      queued = true;
      if (*pending == PollCmd::CheckUpdate) loop.forced = true;
    }
    if (queued) continue;
    std::optional<PollCmd> command;
    if (wait) {
      auto got = co_await commands.recv_until(loop.executor.now() + *wait);
      if (std::holds_alternative<kq_runtime::channel::Closed>(got)) co_return;
      if (const auto* c = std::get_if<PollCmd>(&got)) command = *c;
    } else {
      command = co_await commands.recv();
      if (!command) co_return;
    }
    if (command == PollCmd::CheckUpdate) loop.forced = true;
  }
}

}  // namespace kq_menubar::poll
