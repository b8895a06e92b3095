/*
 * Creates the set of signals that the program's tasks and components share, and builds a service
 * client from their current values. Shared::create gives each signal its first value, some from
 * the startup data and one from the runtime's clock, so it needs a current runtime. Copies of
 * Shared still refer to the same signals.
 */
#include <kq_i18n/translate.h>
#include <kq_menubar/state.h>

#include <chrono>

namespace kq_menubar::state {

Instant to_instant(kq_runtime::clock::SystemTime time) {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  // The whole time is passed as nanoseconds beside zero seconds: 1.5 s after the epoch becomes (0,
  // 1500000000).
  return Instant::from_unix(0, nanos);
}

Shared Shared::create(const Startup& startup, kq_service_client::http::Options http) {
  auto& rt = kq_runtime::reactive::Runtime::current();
  std::optional<Notice> notice;
  // A settings error does not stop the start. Its detail becomes an error notice, which the notice
  // signal then holds from the beginning.
  if (startup.settings_error) {
    notice = Notice{
        startup.lang.lookup("client-settings-defaults",
                            kq_i18n::translate::Args().set("detail", *startup.settings_error)),
        true};
  }
  Shared shared;
  shared.store = Signal<SettingsStore>(startup.store);
  shared.settings = Signal<Settings>(startup.settings);
  shared.token = Signal<std::optional<std::string>>(std::nullopt);
  shared.state = Signal<std::optional<kq_core::proto::StateView>>(std::nullopt);
  shared.activity = Signal<std::optional<ActivityFeed>>(std::nullopt);
  shared.conn = Signal<ConnectionState>(ConnectionState::Connecting{});
  shared.retry_at = Signal<std::optional<Instant>>(std::nullopt);
  shared.notice = Signal<std::optional<Notice>>(std::move(notice));
  shared.tab = Signal<uint8_t>(kTabOverview);
  shared.window_open = Signal<bool>(false);
  shared.now = Signal<Instant>(to_instant(rt.executor().clock().system_now()));
  shared.settings_status = Signal<std::optional<Notice>>(std::nullopt);
  shared.book_choice = Signal<std::optional<tray::BookChoice>>(std::nullopt);
  shared.writing = Signal<bool>(false);
  shared.write_gen = Signal<uint64_t>(0);
  shared.update = Signal<std::optional<UpdateInfo>>(std::nullopt);
  shared.live = Signal<bool>(false);
  shared.book_sent = Signal<uint64_t>(0);
  shared.book_done = Signal<uint64_t>(0);
  shared.token_source = startup.token_source;
  shared.lang = startup.lang;
  shared.http = std::move(http);
  return shared;
}

std::optional<ServiceClient> Shared::client() const {
  // peek reads without subscribing, so a component that calls this is not redrawn when the
  // settings or the token change.
  return kq_desktop_client::conn::service_client(settings.peek(), token.peek(), lang, http);
}

}  // namespace kq_menubar::state
