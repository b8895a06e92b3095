// The message of the action queue: one user command, built by the window, the menu-bar item or
// the start-up hook, carried out by the action dispatcher one at a time in arrival order.
//
// Owned values: an action can outlive the view that built it, and a view may keep a prepared
// action per button and send a copy on each click. The log form (`log_form`) is what the
// dispatcher logs: the case name, a tuple payload in parentheses, a struct payload in braces as
// "name: value" pairs; texts quoted with the logging facade's escapes. The device token of
// `TestConnection` is never part of it.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/proto.h>
#include <kq_desktop_client/settings.h>
#include <kq_menubar/tray/action.h>
#include <kq_runtime/channel.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

namespace kq_menubar::actions {

using kq_core::entry::EntryId;
using kq_core::ids::TicketKey;
using kq_core::proto::BookRequest;
using kq_desktop_client::settings::Settings;
using tray::action::BookChoice;
using tray::action::TrayAction;

namespace action {
struct Tray {
  TrayAction action;
  friend bool operator==(const Tray&, const Tray&) = default;
};
struct StartTimer {
  TicketKey key;
  friend bool operator==(const StartTimer&, const StartTimer&) = default;
};
struct StopTimer {
  EntryId entry;  // the running entry
  friend bool operator==(const StopTimer&, const StopTimer&) = default;
};
struct SetWorkingTime {
  bool start = false;  // true starts, false stops
  friend bool operator==(const SetWorkingTime&, const SetWorkingTime&) = default;
};
struct Untrack {
  TicketKey key;
  friend bool operator==(const Untrack&, const Untrack&) = default;
};
struct Track {
  TicketKey key;
  friend bool operator==(const Track&, const Track&) = default;
};
struct TrackAndBook {
  TicketKey key;
  friend bool operator==(const TrackAndBook&, const TrackAndBook&) = default;
};
struct Book {
  BookRequest request;
  // The sender's number for it (`Shared::book_sent`); the dispatcher writes it to
  // `Shared::book_done` once the booking has ended. 0: nobody waits for it. Not logged.
  uint64_t id = 0;
  friend bool operator==(const Book&, const Book&) = default;
};
struct OpenUrl {
  std::string url;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
struct OpenBooking {
  BookChoice choice;
  friend bool operator==(const OpenBooking&, const OpenBooking&) = default;
};
// A screen point in physical pixels: the bottom centre of the status item.
struct ToggleWindowAt {
  double x = 0;
  double y = 0;
  friend bool operator==(const ToggleWindowAt&, const ToggleWindowAt&) = default;
};
struct SaveSettings {
  Settings settings;
  friend bool operator==(const SaveSettings&, const SaveSettings&) = default;
};
struct TestConnection {
  std::string base_url;
  std::string token;  // never logged
  friend bool operator==(const TestConnection&, const TestConnection&) = default;
};
struct LoginWithGitLab {
  std::string base_url;
  friend bool operator==(const LoginWithGitLab&, const LoginWithGitLab&) = default;
};
}  // namespace action

struct Action
    : std::variant<action::Tray, action::StartTimer, action::StopTimer, action::SetWorkingTime,
                   action::Untrack, action::Track, action::TrackAndBook, action::Book,
                   action::OpenUrl, action::OpenBooking, action::ToggleWindowAt,
                   action::SaveSettings, action::TestConnection, action::LoginWithGitLab> {
  using Tray = action::Tray;
  using StartTimer = action::StartTimer;
  using StopTimer = action::StopTimer;
  using SetWorkingTime = action::SetWorkingTime;
  using Untrack = action::Untrack;
  using Track = action::Track;
  using TrackAndBook = action::TrackAndBook;
  using Book = action::Book;
  using OpenUrl = action::OpenUrl;
  using OpenBooking = action::OpenBooking;
  using ToggleWindowAt = action::ToggleWindowAt;
  using SaveSettings = action::SaveSettings;
  using TestConnection = action::TestConnection;
  using LoginWithGitLab = action::LoginWithGitLab;
  using variant::variant;
};

// `Tray(OpenWindow)`, `SetWorkingTime(true)`, `ToggleWindowAt { x: 10.5, y: 22.0 }`,
// `TestConnection { base_url: "…" }`, …
std::string log_form(const Action& action);
std::ostream& operator<<(std::ostream& out, const Action& action);

// The action queue: unbounded, many senders, one receiver (the dispatcher).
using Sender = kq_runtime::channel::Sender<Action>;
using Receiver = kq_runtime::channel::Receiver<Action>;

}  // namespace kq_menubar::actions

namespace kq_menubar {
using actions::Action;
}  // namespace kq_menubar
