/*
 * Settles where the device token comes from and which UI language applies before the UI starts.
 */
#include <kq_desktop_client/system.h>
#include <kq_log/log.h>
#include <kq_menubar/check.h>
#include <kq_menubar/startup.h>

#include <string>

namespace kq_menubar::check {

Choice startup(const kq_desktop_client::settings::SettingsStore& store,
               std::optional<kq_i18n::Lang> lang) {
  const kq_desktop_client::keychain::TokenStore tokens(store.dir(), std::string(kTokenVar));
  // The caller's language wins; the system's is looked up only without one.
  const kq_i18n::Lang chosen = lang ? *lang : kq_desktop_client::system::system_lang();
  KQ_LOG_INFO(kTarget, "UI language", kq_log::text("lang", chosen.tag()));
  return {tokens.source(), chosen};
}

}  // namespace kq_menubar::check
