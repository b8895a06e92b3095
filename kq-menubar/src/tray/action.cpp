/*
 * Turns tray actions and booking choices into text. The log_form functions and the stream
 * operators on top of them give the form for logs, while value() gives the short form that menu
 * ids are built from.
 */
#include <kq_core/overloaded.h>
#include <kq_menubar/tray/action.h>

#include <string_view>

namespace kq_menubar::tray::action {

namespace {

// In the order of the variant's cases.
constexpr std::string_view kTrayNames[] = {
    "ToggleWorkingTime", "Start",        "Stop",         "Track",      "Book",
    "OpenWindow",        "OpenActivity", "OpenSettings", "OpenWebApp", "DownloadUpdate",
    "CheckForUpdates",   "Refresh",      "Quit"};
// This catches a missing or extra name, but not two names in the wrong order.
static_assert(std::size(kTrayNames) == std::variant_size_v<TrayAction::variant>);

}  // namespace

std::string BookChoice::value() const {
  // parse_menu_id reads this text back after its "book:" prefix, so a change here must be made
  // there too.
  if (const auto* ticket = std::get_if<Ticket>(this)) return ticket->key.str();
  return "working_time";
}

std::string log_form(const BookChoice& choice) {
  if (const auto* ticket = std::get_if<BookChoice::Ticket>(&choice))
    return "Ticket(" + ticket->key.debug() + ")";
  return "WorkingTime";
}

std::string log_form(const TrayAction& action) {
  std::string out(kTrayNames[action.index()]);
  const auto payload = [&out](const std::string& form) { out += "(" + form + ")"; };
  // Cases with a payload add it in parentheses, as in Book(WorkingTime). The generic lambda leaves
  // the others as the bare name, and would do so silently for a new case with a payload.
  std::visit(kq_core::Overloaded{
                 [&](const TrayAction::Start& a) { payload(a.key.debug()); },
                 [&](const TrayAction::Stop& a) { payload(a.entry.debug()); },
                 [&](const TrayAction::Track& a) { payload(a.key.debug()); },
                 [&](const TrayAction::Book& a) { payload(log_form(a.choice)); },
                 [](const auto&) {},
             },
             static_cast<const TrayAction::variant&>(action));
  return out;
}

std::ostream& operator<<(std::ostream& out, const BookChoice& choice) {
  return out << log_form(choice);
}

std::ostream& operator<<(std::ostream& out, const TrayAction& action) {
  return out << log_form(action);
}

}  // namespace kq_menubar::tray::action
