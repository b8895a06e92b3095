/*
 * Takes actions from a channel and carries them out one after the other. `run` logs an action and
 * awaits `Ctx::handle`, which picks the method for its case; `tray` translates the menu's choices,
 * sending some of them back through `handle` as actions of their own. Results reach the rest of
 * the program through the shared state, the window and the poll sender, not through return values.
 * `run` receives the next action only when `handle` has returned, so a slow write holds back the
 * actions behind it.
 */
#include <kq_log/log.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_menubar/actions/settings.h>
#include <kq_menubar/writes.h>
#include <kq_runtime/blocking.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kq_menubar::actions {

// `launcher` may be null: `launcher()` then makes a `SpawnLauncher`, and `open_url` uses the
// overload that takes none.
Ctx::Ctx(poll::Sender poll, Window window, Shared shared,
         std::shared_ptr<kq_desktop_client::system::Launcher> launcher)
    : poll(std::move(poll)),
      window(std::move(window)),
      shared(std::move(shared)),
      launcher_(std::move(launcher)) {}

// Does not return null. Without a launcher of its own, the context makes a new one at each call
// and does not keep it.
std::shared_ptr<kq_desktop_client::system::Launcher> Ctx::launcher() const {
  if (launcher_) return launcher_;
  return std::make_shared<kq_desktop_client::system::SpawnLauncher>();
}

void Ctx::notify(Notice notice) const {
  shared.notice.set(std::move(notice));
}

void Ctx::request_poll(PollCmd command) const {
  poll.send(command);
}

// The launch runs as a blocking job while the coroutine waits. The job holds its own shared
// pointer to the launcher, so the launcher lives at least as long as the job. Only a job that
// ended without a result is logged here.
Task<void> Ctx::open_url(std::string url) const {
  auto job = [url = std::move(url), launcher = launcher_] {
    if (launcher) {
      kq_desktop_client::system::open_url(url, *launcher);
    } else {
      kq_desktop_client::system::open_url(url);
    }
  };
  auto done = co_await kq_runtime::blocking::spawn_blocking(std::move(job));
  if (!done.ok()) {
    KQ_LOG_ERROR(kTarget, "browser task failed", kq_log::display("error", done.error().display()));
  }
}

// Takes the action by value and moves the payload out of it, so whatever needs the whole action,
// such as the log line in `run`, must come before this call.
Task<void> Ctx::handle(Action action) {
  // One case at a time, each awaited here, so the coroutine frame holds exactly one payload.
  if (auto* a = std::get_if<Action::Tray>(&action)) {
    co_await tray(std::move(a->action));
  } else if (auto* a = std::get_if<Action::StartTimer>(&action)) {
    co_await start_timer(std::move(a->key));
  } else if (auto* a = std::get_if<Action::StopTimer>(&action)) {
    co_await stop_timer(a->entry);
  } else if (auto* a = std::get_if<Action::SetWorkingTime>(&action)) {
    co_await set_working_time(a->start);
  } else if (auto* a = std::get_if<Action::Untrack>(&action)) {
    co_await untrack(std::move(a->key));
  } else if (auto* a = std::get_if<Action::Track>(&action)) {
    co_await track(std::move(a->key));
  } else if (auto* a = std::get_if<Action::TrackAndBook>(&action)) {
    co_await track_and_book(std::move(a->key));
  } else if (auto* a = std::get_if<Action::Book>(&action)) {
    co_await book(std::move(a->request));
    // Set whatever the outcome, also when the text could not be parsed or the service refused: the
    // id says that this booking has ended, not that it succeeded.
    shared.book_done.set(a->id);
  } else if (auto* a = std::get_if<Action::OpenUrl>(&action)) {
    co_await open_url(std::move(a->url));
  } else if (auto* a = std::get_if<Action::OpenBooking>(&action)) {
    open_booking(std::move(a->choice));
  } else if (auto* a = std::get_if<Action::ToggleWindowAt>(&action)) {
    toggle_at(a->x, a->y);
  } else if (auto* a = std::get_if<Action::SaveSettings>(&action)) {
    co_await settings::save_settings(*this, std::move(a->settings));
  } else if (auto* a = std::get_if<Action::TestConnection>(&action)) {
    co_await settings::test_connection(*this, std::move(a->base_url), std::move(a->token));
  } else if (auto* a = std::get_if<Action::LoginWithGitLab>(&action)) {
    // Returns at once: the login runs as a task of its own, so later actions are handled while the
    // user confirms the code in the browser.
    settings::login_with_gitlab(*this, std::move(a->base_url));
  }
}

Task<void> Ctx::tray(TrayAction action) {
  using T = TrayAction;
  if (std::holds_alternative<T::ToggleWorkingTime>(action)) {
    // The direction is decided from the state at the time of handling, not at the click: if
    // working time runs now, this becomes `SetWorkingTime{false}`.
    Action forwarded = Action::SetWorkingTime{!writes::working_time_runs(shared.state.peek())};
    co_await handle(std::move(forwarded));
  } else if (auto* a = std::get_if<T::Start>(&action)) {
    Action forwarded = Action::StartTimer{std::move(a->key)};
    co_await handle(std::move(forwarded));
  } else if (auto* a = std::get_if<T::Stop>(&action)) {
    Action forwarded = Action::StopTimer{a->entry};
    co_await handle(std::move(forwarded));
  } else if (auto* a = std::get_if<T::Track>(&action)) {
    co_await track(std::move(a->key));
  } else if (auto* a = std::get_if<T::Book>(&action)) {
    open_booking(std::move(a->choice));
  } else if (std::holds_alternative<T::OpenWindow>(action)) {
    show(state::kTabOverview);
  } else if (std::holds_alternative<T::OpenActivity>(action)) {
    show(state::kTabActivity);
  } else if (std::holds_alternative<T::OpenSettings>(action)) {
    show(state::kTabSettings);
  } else if (std::holds_alternative<T::OpenWebApp>(action)) {
    std::string url(shared.settings.peek().base_url());
    co_await open_url(std::move(url));
  } else if (std::holds_alternative<T::DownloadUpdate>(action)) {
    const auto& update = shared.update.peek();
    if (!update) {
      KQ_LOG_DEBUG(kTarget, "no update to download");
    } else {
      // Copied before the await: `update` refers into the shared state, which may change while the
      // browser job runs.
      std::string url = update->url;
      co_await open_url(std::move(url));
    }
  } else if (std::holds_alternative<T::CheckForUpdates>(action)) {
    // `show` already requests an ordinary poll; the update check is a second, separate command.
    show(state::kTabSettings);
    request_poll(PollCmd::CheckUpdate);
  } else if (std::holds_alternative<T::Refresh>(action)) {
    request_poll();
  } else if (std::holds_alternative<T::Quit>(action)) {
    quit();
  }
}

// Ends when `recv` yields no further action. The first action is logged at info level, the later
// ones at debug level.
Task<void> run(Receiver actions, Ctx ctx) {
  bool first = true;
  while (auto action = co_await actions.recv()) {
    if (first) {
      first = false;
      KQ_LOG_INFO(kTarget, "first action handled", kq_log::display("action", log_form(*action)));
    } else {
      KQ_LOG_DEBUG(kTarget, "action", kq_log::display("action", log_form(*action)));
    }
    co_await ctx.handle(std::move(*action));
  }
}

// Does not return. `_Exit` runs no destructors or exit handlers and need not flush the C streams,
// so the flush has to come before it, and the log line before the flush.
void quit() {
  KQ_LOG_INFO(kTarget, "quit from the tray menu");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kq_menubar::actions
