// The settings form (Settings tab): service URL, poll interval, panel mode, theme and start at
// login, validated as the user types; where the device token comes from; log in, test the
// connection, save, and check for updates, each sent as one command. The form never writes the
// settings, the token or the login item itself: the action dispatcher does, and reports in
// `Shared::settings_status`, which the form shows.
//
// Main thread, inside a render under `App` (it reads `Shared` and the senders of the action and
// poll queues). Its fields are made from the settings in force when the tab opens and live as long
// as the form.
#pragma once

#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::ui::settings_form {

// The poll text as the input reports it: trimmed, an optional "+", decimal digits only, within
// 32 bits. The range 10-600 is checked by `validate`.
std::optional<uint32_t> read_poll(std::string_view text);

struct Validation {
  std::optional<kq_desktop_client::settings::Settings> candidate;
  std::optional<std::string> message;  // none: the candidate may be saved
};

// The settings the fields describe, and why they cannot be saved.
Validation validate(std::string_view url, std::string_view poll,
                    kq_desktop_client::settings::PanelMode panel_mode,
                    kq_core::settings::Theme theme, bool autostart, kq_i18n::Lang lang);

kq_web::html::NodePtr SettingsForm(const kq_web::component::NoProps&);

}  // namespace kq_menubar::ui::settings_form
