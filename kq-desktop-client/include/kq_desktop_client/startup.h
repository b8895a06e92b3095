// The settings and device-token steps of the start-up, run on the main thread before any window
// exists: the whole of check mode, the settings step of a normal start, and the report of a fatal
// start-up error.
#pragma once

#include <kq_desktop_client/secret.h>
#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kq_desktop_client::startup {

inline constexpr std::string_view kTarget = "kq_desktop_client::startup";
// The device-token override variable.
inline constexpr std::string_view kTokenVar = "KQ_MENUBAR_TOKEN";

enum class CheckKeychain : bool { No, Yes };

// What check mode talks to beyond the file system.
struct CheckPorts {
  std::shared_ptr<secret::SecretBackend> secrets = secret::system_backend();
  // Builds a service client for the base URL and drops it at once; the failure's display text,
  // or none. Unset: `ServiceClient::create` with the placeholder token "check".
  std::function<std::optional<std::string>(std::string_view base_url)> build_client;
};

// Check mode: loads and validates the settings, checks that a service client can be built, and
// reports where the device token would come from (looking it up with CheckKeychain::Yes). Every
// finding is logged; the first failure is logged at ERROR and gives 1, else 0.
int check_config(const std::optional<std::filesystem::path>& config_dir, kq_i18n::Lang lang,
                 CheckKeychain check_keychain, const CheckPorts& ports = {});

struct StartSettings {
  settings::Settings settings;
  std::optional<std::string> error;  // why the defaults are used instead of the file
};

// The settings step of a normal start; never fails: unusable settings are logged at ERROR and
// replaced by the defaults, and their error text comes back for the user.
StartSettings load_settings(const settings::SettingsStore& store);

// Logs a fatal start-up error: ERROR with its display text as the message.
void failed(std::string_view display_text);
template <class E>
requires requires(const E& e) {
  e.display();
}
void failed(const E& error) {
  failed(std::string_view(error.display()));
}

}  // namespace kq_desktop_client::startup
