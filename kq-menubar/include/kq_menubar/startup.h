// The launch context: what a normal start hands from the command line and the settings file to
// the window's root component, which reads it once and builds the shared state from it.
#pragma once

#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>

#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar {

// The device-token override variable, given to every token store the start builds.
inline constexpr std::string_view kTokenVar = "KQ_MENUBAR_TOKEN";
// The settings-folder variable, consulted when --config-dir is absent.
inline constexpr std::string_view kConfigDirVar = "KQ_MENUBAR_CONFIG_DIR";

struct Startup {
  kq_desktop_client::settings::SettingsStore store;
  // As loaded, or the defaults when the file was unusable.
  kq_desktop_client::settings::Settings settings;
  // Why the defaults are in use (the load error's display text); none when the file was usable.
  std::optional<std::string> settings_error;
  // Only the override variable is inspected at start; the token is read later, off the UI thread.
  kq_desktop_client::keychain::TokenSource token_source =
      kq_desktop_client::keychain::TokenSource::Keychain;
  kq_i18n::Lang lang = kq_i18n::Lang::En;
  // --show-window: open the window right after start.
  bool show_window = false;
};

}  // namespace kq_menubar
