#include <kq_core/env.h>
#include <kq_desktop_client/keychain.h>
#include <kq_log/log.h>
#include <kq_menubar/actions/settings.h>
#include <kq_menubar/startup.h>
#include <kq_menubar/ui/startup.h>
#include <kq_runtime/blocking.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace kq_menubar::ui::startup {

namespace rx = kq_runtime::reactive;
using kq_desktop_client::keychain::TokenStore;

namespace {

// Whether anything runs: the working time or a ticket's timer.
bool anything_runs(const std::optional<kq_core::proto::StateView>& state) {
  if (!state) return false;
  if (state->running_working_time) return true;
  for (const auto& ticket : state->tracked) {
    if (ticket.running) return true;
  }
  return false;
}

int64_t minute_of(kq_core::Instant instant) {
  const int64_t s = instant.unix_seconds();
  return s >= 0 ? s / 60 : (s - 59) / 60;
}

// When the steady clock reaches the next local midnight: the day, and on a Monday the week, that
// the title and the menu count from. Through the zone, so a day of 23 or 25 hours ends on time.
// None past the last date the calendar holds.
std::optional<kq_runtime::executor::SteadyTime> next_midnight(
    const kq_runtime::clock::Clock& clock) {
  const kq_runtime::clock::SystemTime wall = clock.system_now();
  const kq_runtime::executor::SteadyTime steady = clock.steady_now();
  const auto zone = kq_core::env::NamedTz::system();
  const auto tomorrow = zone.local_date(state::to_instant(wall)).plus_days(1);
  if (!tomorrow) return std::nullopt;
  const kq_core::Instant midnight = zone.start_of_day(*tomorrow);
  const kq_runtime::clock::SystemTime at{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(midnight.unix_seconds()) +
          std::chrono::nanoseconds(midnight.subsec_nanos()))};
  return steady + std::max(kq_runtime::clock::Duration::zero(),
                           std::chrono::duration_cast<kq_runtime::clock::Duration>(at - wall));
}

}  // namespace

kq_runtime::task::Task<void> look_up_token(
    Shared shared, poll::Sender poll,
    std::shared_ptr<kq_desktop_client::secret::SecretBackend> secrets) {
  const std::filesystem::path dir = shared.store.peek().dir();
  const std::string base_url(shared.settings.peek().base_url());
  auto job = [dir, base_url, secrets] {
    return TokenStore(dir, std::string(kTokenVar), secrets).load(base_url);
  };
  auto outcome = co_await kq_runtime::blocking::spawn_blocking(std::move(job));
  // Meanwhile a save may have moved to another service, or a login stored a newer token.
  const bool still_wanted = !shared.token.peek() && shared.settings.peek().base_url() == base_url;
  if (!outcome) {
    KQ_LOG_ERROR(kTarget, "keychain task failed",
                 kq_log::display("error", outcome.error().display()));
  } else if (!*outcome) {
    const std::string error = outcome->error().display();
    KQ_LOG_WARN(kTarget, "cannot read the device token", kq_log::display("error", error));
    if (still_wanted) shared.notice.set(kq_desktop_client::notice::Notice{error, true});
  } else if (still_wanted) {
    shared.token.set(std::move(**outcome));
  }
  poll.send(PollCmd::Now);
}

ClockWakes clock_wakes(const Shared& shared) {
  auto [tx, rx] = kq_runtime::channel::channel<bool>();
  rx::create_effect([shared, tx = std::move(tx)] {
    shared.state.get();
    shared.retry_at.get();
    shared.window_open.get();
    tx.send(true);
  });
  return std::move(rx);
}

kq_runtime::task::Task<void> run_clock(Shared shared, Window window, ClockWakes wakes) {
  auto& clock = kq_runtime::executor::Executor::current()->clock();
  for (;;) {
    if (window->visible() || shared.window_open.peek() || anything_runs(shared.state.peek())) {
      co_await kq_runtime::task::sleep_for(std::chrono::seconds(1));
    } else if (const auto midnight = next_midnight(clock)) {
      const auto woken = co_await wakes.recv_until(*midnight);
      if (std::holds_alternative<kq_runtime::channel::Closed>(woken)) co_return;
    } else if (!co_await wakes.recv()) {
      co_return;
    }
    // Wakes that came while the clock slept are answered by this cycle.
    while (wakes.try_recv()) {
    }
    const kq_core::Instant now = state::to_instant(clock.system_now());
    const bool visible = window->visible();
    if (visible || anything_runs(shared.state.peek()) ||
        minute_of(now) != minute_of(shared.now.peek())) {
      shared.now.set(now);
    }
    if (shared.window_open.peek() != visible) shared.window_open.set(visible);
  }
}

void use_startup(bool show_window, const Shared& shared, const poll::Sender& poll,
                 const actions::Sender& actions, const Window& window) {
  rx::use_once([&] {
    if (show_window) actions.send(Action(Action::Tray{tray::TrayAction::OpenWindow{}}));
  });
  rx::use_once([&] {
    const auto* secrets = rx::find_context<Secrets>();
    rx::spawn_scoped(look_up_token(
        shared, poll,
        secrets != nullptr ? secrets->backend : kq_desktop_client::secret::system_backend()));
  });
  rx::use_once([&] { rx::spawn_scoped(run_clock(shared, window, clock_wakes(shared))); });
  // Start at login that is on is written again: an entry that could not be written when it was
  // saved, or that went missing since, is made now.
  rx::use_once([&] {
    if (shared.settings.peek().autostart) {
      rx::spawn_scoped(actions::settings::keep_autostart(shared));
    }
  });
}

}  // namespace kq_menubar::ui::startup
