/*
 * Checks the configuration on request and loads the settings for a normal start. check_config goes
 * through settings, service client and device token in that order and ends at the first failure
 * with exit status 1. load_settings is the lenient counterpart: it logs the error and carries on
 * with defaults.
 */
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/startup.h>
#include <kq_log/log.h>
#include <kq_service_client/client.h>

namespace kq_desktop_client::startup {

using settings::SettingsStore;

namespace {

// The result is the error text, so an empty optional means success.
std::optional<std::string> build_service_client(std::string_view base_url) {
  // Nothing is sent: the client only proves that the URL and the HTTP settings are usable.
  auto client = kq_service_client::client::ServiceClient::create(base_url, "check");
  if (!client) return client.error().display();
  return std::nullopt;
}

}  // namespace

void failed(std::string_view display_text) {
  KQ_LOG_ERROR(kTarget, display_text);
}

int check_config(const std::optional<std::filesystem::path>& config_dir, kq_i18n::Lang lang,
                 CheckKeychain check_keychain, const CheckPorts& ports) {
  auto store = SettingsStore::create(config_dir);
  // The comma operator logs the error first and then makes 1 the returned status.
  if (!store) return failed(store.error()), 1;
  auto loaded = store->load();
  if (!loaded) return failed(loaded.error()), 1;
  const settings::Settings& s = loaded->settings;
  KQ_LOG_INFO(kTarget, "settings OK", kq_log::display("path", paths::display(store->path())),
              kq_log::flag("from_file", loaded->from_file),
              kq_log::text("service_url", s.base_url()),
              kq_log::number("poll_seconds", s.poll_seconds),
              kq_log::text("panel_mode", settings::wire_name(s.panel_mode)),
              kq_log::flag("autostart", s.autostart), kq_log::text("lang", lang.tag()));

  // A builder supplied in ports takes the place of the real one; an empty one selects
  // build_service_client.
  auto error =
      ports.build_client ? ports.build_client(s.base_url()) : build_service_client(s.base_url());
  if (error) return failed(std::string_view(*error)), 1;

  keychain::TokenStore tokens(store->dir(), std::string(kTokenVar), ports.secrets);
  // A token from the environment ends the check here, before the keychain is queried, even when
  // the keychain check was asked for.
  if (tokens.source() == keychain::TokenSource::Env) {
    KQ_LOG_INFO(kTarget, "device token from $" + std::string(kTokenVar));
    return 0;
  }
  if (check_keychain == CheckKeychain::No) {
    KQ_LOG_INFO(kTarget,
                "device token: keychain or token file (not queried; use --check-keychain)");
    return 0;
  }
  auto token = tokens.load(s.base_url());
  if (!token) return failed(token.error()), 1;
  // Having no token is only a warning and the status stays 0: the configuration is usable, the
  // device is just not logged in.
  if (!*token) {
    KQ_LOG_WARN(kTarget, "no device token for " + std::string(s.base_url()));
  } else {
    KQ_LOG_INFO(kTarget, "device token found");
  }
  return 0;
}

// Does not fail: the error text travels beside the defaults so that the caller can show it. A
// missing file counts as loaded and gives no text.
StartSettings load_settings(const SettingsStore& store) {
  auto loaded = store.load();
  if (loaded) return {std::move(loaded->settings), std::nullopt};
  std::string text = loaded.error().display();
  KQ_LOG_ERROR(kTarget, "settings unusable, using defaults", kq_log::display("error", text));
  return {settings::Settings{}, std::move(text)};
}

}  // namespace kq_desktop_client::startup
