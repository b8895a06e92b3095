// The start-up hook of the root component and the application's one-second clock.
//
// On the first render the hook queues the open-window action when --show-window was given, starts
// the token lookup (one job on the blocking pool, then the poll loop's first command) and starts
// the clock. All of it runs on the main thread; only the token store's read runs on the pool, with
// copies of the folder and the base URL.
//
// The clock writes the current time into `Shared::now` once a second, which moves every running
// time, and brings `Shared::window_open` in line with the window (a hide on loss of focus or by
// the close button shows up there within a second). While the window is hidden and nothing runs,
// only the menu-bar title follows the clock, and it shows minutes that change only with the state
// document or the day: the clock then sleeps until the state document, the retry time or the
// window flag changes (every poll writes one of them, the show action the flag) or the next local
// midnight comes (a new day, perhaps a new week, with no poll for minutes), and writes the time
// only when the minute has changed, so a hidden, idle client does not wake between polls.
#pragma once

#include <kq_desktop_client/secret.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_menubar/window.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>

#include <memory>
#include <string_view>

namespace kq_menubar::ui::startup {

inline constexpr std::string_view kTarget = "kq_menubar::ui::startup";

// The keychain the token lookup asks, when the launch (or a test) provides one as a context
// value; without it, the system's.
struct Secrets {
  std::shared_ptr<kq_desktop_client::secret::SecretBackend> backend;
};

// The hook: called by `App` on every render, at the same place; only the first call does any work.
void use_startup(bool show_window, const Shared& shared, const poll::Sender& poll,
                 const actions::Sender& actions, const Window& window);

// Reads the device token for the current settings on the blocking pool and stores it, then sends
// the first `PollCmd::Now` (also after a failure). A token or "none" is stored only while the
// token is still unset and the service URL still the one it was read for: a save or a login that
// finished first keeps its newer token.
kq_runtime::task::Task<void> look_up_token(
    Shared shared, poll::Sender poll,
    std::shared_ptr<kq_desktop_client::secret::SecretBackend> secrets);

// What wakes the idle clock: a value whenever the state document, the retry time or the window
// flag is written. Made by `clock_wakes`, whose effect lives in the current scope.
using ClockWakes = kq_runtime::channel::Receiver<bool>;
ClockWakes clock_wakes(const Shared& shared);

// The clock; ends only when its wakes end.
kq_runtime::task::Task<void> run_clock(Shared shared, Window window, ClockWakes wakes);

}  // namespace kq_menubar::ui::startup
