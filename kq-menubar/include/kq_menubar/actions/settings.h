// The settings tab's commands as the dispatcher carries them out: saving the settings, testing a
// connection, and the device login in the browser.
//
// Each takes its own copy of the `Ctx`. `save_settings` and `test_connection` are awaited by the
// dispatcher, which takes the next action only after they have finished; `login_with_gitlab`
// starts the login as a task of its own and returns at once, so the queue moves on while the
// user confirms in the browser.
#pragma once

#include <kq_desktop_client/settings.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_runtime/task.h>

#include <string>

namespace kq_menubar::actions::settings {

inline constexpr std::string_view kTarget = "kq_menubar::actions::settings";

// Validates, saves and applies the settings; the outcome goes to the message bar.
kq_runtime::task::Task<void> save_settings(Ctx ctx, kq_desktop_client::settings::Settings settings);

// Asks the service at `base_url` who `token` belongs to; the answer goes to the settings tab's
// status line.
kq_runtime::task::Task<void> test_connection(Ctx ctx, std::string base_url, std::string token);

// Starts the device login for `base_url` and returns without waiting for it.
void login_with_gitlab(Ctx ctx, std::string base_url);

// Writes the start-at-login entry in a blocking job; the start-up hook runs it while the setting
// is on, as every save does, so an entry that could not be written when it was saved, or that
// went missing since, is made again. A failure is the "menu-autostart-failed" notice.
kq_runtime::task::Task<void> keep_autostart(Shared shared);

}  // namespace kq_menubar::actions::settings
