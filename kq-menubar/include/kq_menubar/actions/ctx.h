// The action dispatcher: the single consumer of the action queue, and `Ctx`, the context every
// operation it carries out works with.
//
// Thread and lifetime: `run` is one long-lived task on the main thread, started once by the root
// component; it owns its `Ctx` and lives until the action queue closes. It takes one action at a
// time and awaits its operation to the end (the service's answer, the blocking job) before it
// takes the next, so two operations never interleave; it only suspends, so the window stays
// responsive meanwhile. The device login is the one exception: it runs as a task of its own.
//
// `Ctx` is a small copyable handle: the poll queue's sender, the window and a copy of `Shared`
// (signal handles), plus the opener of web pages. Copies share everything. Used on the main
// thread only. The member operations are coroutines that keep `this`: await them while the `Ctx`
// lives (the dispatcher's own copy does); a task of its own takes a copy by value.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/proto.h>
#include <kq_core/ticket.h>
#include <kq_desktop_client/notice.h>
#include <kq_desktop_client/secret.h>
#include <kq_desktop_client/system.h>
#include <kq_gnome_wasm/optimistic.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_menubar/tray/action.h>
#include <kq_menubar/window.h>
#include <kq_runtime/task.h>
#include <kq_service_client/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::actions {

inline constexpr std::string_view kTarget = "kq_menubar::actions";

using kq_desktop_client::notice::Notice;
using kq_gnome_wasm::optimistic::Toggle;
using kq_runtime::task::Task;
using kq_service_client::client::ServiceClient;

// One request of a write, sent through the fresh client the write builds.
template <class T>
using Request = std::function<kq_service_client::client::Async<T>(const ServiceClient&)>;

class Ctx {
 public:
  // `launcher` opens web pages (tests record them); none: the system's browser opener.
  Ctx(poll::Sender poll, Window window, Shared shared,
      std::shared_ptr<kq_desktop_client::system::Launcher> launcher = nullptr);

  poll::Sender poll;
  Window window;
  Shared shared;
  // The keychain that token stores use (tests put a fake here).
  std::shared_ptr<kq_desktop_client::secret::SecretBackend> secrets =
      kq_desktop_client::secret::system_backend();

  // Carries the action out; returns when everything it started has finished. Never fails:
  // failures become notices, status lines or log events.
  Task<void> handle(Action action);
  // One command of the native menu.
  Task<void> tray(TrayAction action);

  // The message bar shows `notice` until it is dismissed or replaced.
  void notify(Notice notice) const;
  // Asks the poll loop for a poll; dropped when the loop has ended.
  void request_poll(PollCmd command = PollCmd::Now) const;
  // What opens web pages: the one given at construction, else the system's browser opener.
  std::shared_ptr<kq_desktop_client::system::Launcher> launcher() const;
  // Opens the URL in the default browser in a blocking job and waits for it.
  Task<void> open_url(std::string url) const;

  // ---- window (show, toggle, open booking) ----

  // Shows the window on `tab`, asks for the focus (and once more 80 ms later when it did not get
  // it), sets `window_open` and asks for a poll.
  void show(uint8_t tab);
  // The status item's left click at a point in physical pixels: hides a shown window, else places
  // it under the point and shows the overview.
  void toggle_at(double x, double y);
  // Leaves the choice for the booking form, then shows the booking tab.
  void open_booking(BookChoice choice);

  // ---- service writes ----

  // Sends one request through a fresh client. A missing client or a failure becomes an error
  // notice and gives none.
  template <class T>
  Task<std::optional<T>> write_only(std::string operation, Request<T> request) const;
  // `write_only`, then a poll whatever the outcome.
  template <class T>
  Task<std::optional<T>> write(std::string operation, Request<T> request) const;
  // A timer or working-time write: the change shown at once on a copy of the state document,
  // `writing` and `write_gen` around the request, then the service's document, or a poll when
  // there is none.
  Task<void> write_state(std::string operation, Toggle toggle,
                         Request<kq_core::proto::StateView> request) const;
  // Tracks the ticket; true when the service accepted it.
  Task<bool> track(kq_core::ids::TicketKey key) const;
  // Re-checks the booking text, books it, confirms and shows the overview.
  Task<void> book(kq_core::proto::BookRequest request) const;

  Task<void> start_timer(kq_core::ids::TicketKey key) const;
  Task<void> stop_timer(kq_core::entry::EntryId entry) const;
  Task<void> set_working_time(bool start) const;
  Task<void> untrack(kq_core::ids::TicketKey key) const;
  Task<void> track_and_book(kq_core::ids::TicketKey key);

 private:
  std::shared_ptr<kq_desktop_client::system::Launcher> launcher_;
  // Whether the window has been placed once; shared by the copies.
  std::shared_ptr<bool> placed_ = std::make_shared<bool>(false);
};

// The dispatcher: logs each action (the first at INFO "first action handled", the rest at DEBUG
// "action") and awaits `Ctx::handle`; ends when the queue closes.
Task<void> run(Receiver actions, Ctx ctx);

// Logs INFO "quit from the tray menu" and ends the process with exit code 0 at once.
[[noreturn]] void quit();

}  // namespace kq_menubar::actions
