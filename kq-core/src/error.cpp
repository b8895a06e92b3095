/*
 * Renders each domain error as one lower-case English sentence without a final stop. display picks
 * the text by the case held in the variant, and the stream operator prints the same text, so both
 * agree. Errors that hold a key, an id or the refused input put it into the message.
 */
#include <kq_core/error.h>
#include <kq_core/overloaded.h>

namespace kq_core::error {

std::string Error::display() const {
  // std::visit needs a handler for every alternative, so a new error case without one here does
  // not compile. It also needs one return type from all handlers, which is why the fixed texts are
  // wrapped in std::string instead of being returned as literals. The Booking handler passes on
  // the text of the error nested in it.
  return std::visit(
      Overloaded{
          [](const InvalidInstanceUrl& e) { return "invalid instance URL: " + e.text; },
          [](const InvalidProjectPath& e) { return "invalid project path: " + e.text; },
          [](const InvalidTicketKey& e) { return "invalid ticket key: " + e.text; },
          [](const NotTracked& e) { return "ticket " + e.key + " is not tracked"; },
          [](const EntryNotFound& e) {
            return "time entry " + e.id.to_string() + " does not exist";
          },
          [](const ExpenseNotFound& e) {
            return "expense " + e.id.to_string() + " does not exist";
          },
          [](const InstanceNotConfigured& e) {
            return "forge instance " + e.id.to_string() + " is not configured";
          },
          [](const NoRunningTimer& e) { return "no timer is running for " + e.key; },
          [](const WorkingTimeNotRunning&) { return std::string("working time is not running"); },
          [](const TimerRunning& e) {
            return "ticket " + e.key + " has a running timer and cannot be removed";
          },
          [](const InvalidStop&) {
            return std::string("the stop time must be after the start and not in the future");
          },
          [](const EndBeforeStart&) { return std::string("the end must not be before the start"); },
          [](const Invoiced&) {
            return std::string("the entry is already invoiced and can no longer be changed");
          },
          [](const WorkingTimeDisabled&) {
            return std::string("working time tracking is disabled in the settings");
          },
          [](const ExpensesDisabled&) {
            return std::string("expenses are disabled in the settings");
          },
          [](const AmountNotPositive&) { return std::string("amount must be positive"); },
          [](const Booking& e) { return e.error.display(); },
          [](const StateUnreadable& e) { return "state document could not be read: " + e.detail; },
      },
      case_);
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.display();
}

}  // namespace kq_core::error
