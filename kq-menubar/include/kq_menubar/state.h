// The shared state of the whole run: the signals that the poll loop, the event-socket driver and
// the action dispatcher write and that the window and the menu-bar item read.
//
// Thread and lifetime: `Shared` is a copyable handle of signal handles (a copy shares the values)
// and belongs to the main thread, like every signal; it is never handed to another thread
// (blocking jobs get plain values and the awaiting main-thread task writes their results). The
// root component creates it once, inside its reactive scope, and keeps it for the whole run.
#pragma once

#include <kq_core/activity.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/result.h>
#include <kq_desktop_client/conn.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/notice.h>
#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>
#include <kq_menubar/startup.h>
#include <kq_menubar/tray/action.h>
#include <kq_menubar/update.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/reactive.h>
#include <kq_service_client/client.h>
#include <kq_service_client/http.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kq_menubar::state {

using kq_core::Instant;
using kq_desktop_client::conn::ConnectionState;
using kq_desktop_client::keychain::TokenSource;
using kq_desktop_client::notice::Notice;
using kq_desktop_client::settings::Settings;
using kq_desktop_client::settings::SettingsStore;
using kq_i18n::Lang;
using kq_runtime::reactive::Signal;
using kq_service_client::client::ServiceClient;

// The activity feed as last fetched, or the display text of why fetching it failed.
using ActivityFeed = kq_core::Result<kq_core::activity::ActivityResponse, std::string>;

// The tab numbers of `Shared::tab`.
inline constexpr uint8_t kTabOverview = 0;
inline constexpr uint8_t kTabBook = 1;
inline constexpr uint8_t kTabActivity = 2;
inline constexpr uint8_t kTabSettings = 3;

class Shared {
 public:
  // Creates the signals, in the order of the fields below, in the current reactive scope (the
  // root component's). `now` starts at the executor clock's wall time. The initial notice is
  // "client-settings-defaults" (an error) when the settings file was unusable. No I/O, no log.
  // `http` is what every client built by `client()` uses (tests shorten the timeouts).
  static Shared create(
      const Startup& startup,
      kq_service_client::http::Options http = kq_service_client::client::default_http_options());

  // A service client for the current settings and token, in the UI language; none without a
  // token (empty after trimming) or for an unusable URL (logged as WARN "cannot create service
  // client"). Reads without subscribing: call it afresh for every poll, write and reconnect.
  std::optional<ServiceClient> client() const;

  Signal<SettingsStore> store;
  Signal<Settings> settings;
  Signal<std::optional<std::string>> token;                // the device token; none until looked up
  Signal<std::optional<kq_core::proto::StateView>> state;  // the last state document
  Signal<std::optional<ActivityFeed>> activity;            // none: not loaded yet
  Signal<ConnectionState> conn;
  Signal<std::optional<Instant>> retry_at;  // when the poll loop retries after a failure
  Signal<std::optional<Notice>> notice;     // the message bar
  Signal<uint8_t> tab;                      // kTabOverview … kTabSettings
  Signal<bool> window_open;
  Signal<Instant> now;                                  // the one-second clock
  Signal<std::optional<Notice>> settings_status;        // the settings tab's status line
  Signal<std::optional<tray::BookChoice>> book_choice;  // waiting for the booking form
  Signal<bool> writing;                                 // a service write is in flight
  Signal<uint64_t> write_gen;                           // advanced before and after every write
  Signal<std::optional<UpdateInfo>> update;
  Signal<bool> live;  // the event socket is connected

  // Bookings are numbered by the form that sends them (`Action::Book::id`, counting up from 1);
  // the dispatcher writes the number of each booking it has finished, whatever the outcome.
  Signal<uint64_t> book_sent;  // the number of the last booking sent
  Signal<uint64_t> book_done;  // the number of the last booking finished

  TokenSource token_source = TokenSource::Keychain;
  Lang lang = Lang::En;
  kq_service_client::http::Options http;
};

// A wall-clock time as an instant.
Instant to_instant(kq_runtime::clock::SystemTime time);

}  // namespace kq_menubar::state

namespace kq_menubar {
using state::Shared;
}  // namespace kq_menubar
