// What one row of the menu-bar item's native menu asks for, and the target a booking is for.
//
// Plain owned values: senders build them, the action queue moves them, the dispatcher consumes
// them. Each has a log form (`log_form`) for the dispatcher's log lines: the case name, a tuple
// payload in parentheses, texts quoted with the logging facade's escapes.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>

#include <ostream>
#include <string>
#include <variant>

namespace kq_menubar::tray::action {

using kq_core::entry::EntryId;
using kq_core::ids::TicketKey;

namespace book_choice {
struct WorkingTime {
  friend bool operator==(const WorkingTime&, const WorkingTime&) = default;
};
struct Ticket {
  TicketKey key;
  friend bool operator==(const Ticket&, const Ticket&) = default;
};
}  // namespace book_choice

// What a booking is for: the working time, or a ticket.
struct BookChoice : std::variant<book_choice::WorkingTime, book_choice::Ticket> {
  using WorkingTime = book_choice::WorkingTime;
  using Ticket = book_choice::Ticket;
  using variant::variant;

  // "working_time", or the ticket key's text byte for byte. The booking form's selection value
  // and the rest of the native menu's "book:" ids.
  std::string value() const;
};

namespace tray_action {
struct ToggleWorkingTime {
  friend bool operator==(const ToggleWorkingTime&, const ToggleWorkingTime&) = default;
};
struct Start {
  TicketKey key;
  friend bool operator==(const Start&, const Start&) = default;
};
struct Stop {
  EntryId entry;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Track {
  TicketKey key;
  friend bool operator==(const Track&, const Track&) = default;
};
struct Book {
  BookChoice choice;
  friend bool operator==(const Book&, const Book&) = default;
};
struct OpenWindow {
  friend bool operator==(const OpenWindow&, const OpenWindow&) = default;
};
struct OpenActivity {
  friend bool operator==(const OpenActivity&, const OpenActivity&) = default;
};
struct OpenSettings {
  friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
struct OpenWebApp {
  friend bool operator==(const OpenWebApp&, const OpenWebApp&) = default;
};
struct DownloadUpdate {
  friend bool operator==(const DownloadUpdate&, const DownloadUpdate&) = default;
};
struct CheckForUpdates {
  friend bool operator==(const CheckForUpdates&, const CheckForUpdates&) = default;
};
struct Refresh {
  friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace tray_action

// The command of one native-menu row, in the order of the menu's id table.
struct TrayAction
    : std::variant<tray_action::ToggleWorkingTime, tray_action::Start, tray_action::Stop,
                   tray_action::Track, tray_action::Book, tray_action::OpenWindow,
                   tray_action::OpenActivity, tray_action::OpenSettings, tray_action::OpenWebApp,
                   tray_action::DownloadUpdate, tray_action::CheckForUpdates, tray_action::Refresh,
                   tray_action::Quit> {
  using ToggleWorkingTime = tray_action::ToggleWorkingTime;
  using Start = tray_action::Start;
  using Stop = tray_action::Stop;
  using Track = tray_action::Track;
  using Book = tray_action::Book;
  using OpenWindow = tray_action::OpenWindow;
  using OpenActivity = tray_action::OpenActivity;
  using OpenSettings = tray_action::OpenSettings;
  using OpenWebApp = tray_action::OpenWebApp;
  using DownloadUpdate = tray_action::DownloadUpdate;
  using CheckForUpdates = tray_action::CheckForUpdates;
  using Refresh = tray_action::Refresh;
  using Quit = tray_action::Quit;
  using variant::variant;
};

// `WorkingTime`, `Ticket(TicketKey("…"))`.
std::string log_form(const BookChoice& choice);
// `OpenWindow`, `Start(TicketKey("…"))`, `Stop(EntryId(…))`, `Book(WorkingTime)`, …
std::string log_form(const TrayAction& action);
std::ostream& operator<<(std::ostream& out, const BookChoice& choice);
std::ostream& operator<<(std::ostream& out, const TrayAction& action);

}  // namespace kq_menubar::tray::action

namespace kq_menubar::tray {
using action::BookChoice;
using action::TrayAction;
}  // namespace kq_menubar::tray
