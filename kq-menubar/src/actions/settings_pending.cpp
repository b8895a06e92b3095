// SETTINGS_PENDING: stand-ins for the settings tab's commands until their module lands; each
// only says that it did nothing. Remove this file with the real definitions.
#include <kq_log/log.h>
#include <kq_menubar/actions/settings.h>

namespace kq_menubar::actions::settings {

kq_runtime::task::Task<void> save_settings(Ctx, kq_desktop_client::settings::Settings) {
  KQ_LOG_WARN(kTarget, "saving the settings is not available yet");
  co_return;
}

kq_runtime::task::Task<void> test_connection(Ctx, std::string, std::string) {
  KQ_LOG_WARN(kTarget, "the connection test is not available yet");
  co_return;
}

void login_with_gitlab(Ctx, std::string) {
  KQ_LOG_WARN(kTarget, "the device login is not available yet");
}

}  // namespace kq_menubar::actions::settings
