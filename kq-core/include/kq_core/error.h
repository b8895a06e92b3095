// Error: the domain error that the service and all its clients share. Each case carries a fixed
// lower-case English display text. The type has more cases than this program makes: only the
// ticket-reference parsers produce it here (the first three cases).
//
//   return Err(Error::InvalidTicketKey{std::string(text)});
//   if (const auto* bad = error.as<Error::InvalidInstanceUrl>()) ...
#pragma once

#include <kq_core/booking.h>
#include <kq_core/uuid.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

namespace kq_core::error {

class Error {
 public:
  // The cases in declaration order; texts, ticket keys (in their text form) and UUIDs as payload.
  struct InvalidInstanceUrl {
    std::string text;
    friend bool operator==(const InvalidInstanceUrl&, const InvalidInstanceUrl&) = default;
  };
  struct InvalidProjectPath {
    std::string text;
    friend bool operator==(const InvalidProjectPath&, const InvalidProjectPath&) = default;
  };
  struct InvalidTicketKey {
    std::string text;
    friend bool operator==(const InvalidTicketKey&, const InvalidTicketKey&) = default;
  };
  struct NotTracked {
    std::string key;
    friend bool operator==(const NotTracked&, const NotTracked&) = default;
  };
  struct EntryNotFound {
    Uuid id;
    friend bool operator==(const EntryNotFound&, const EntryNotFound&) = default;
  };
  struct ExpenseNotFound {
    Uuid id;
    friend bool operator==(const ExpenseNotFound&, const ExpenseNotFound&) = default;
  };
  struct InstanceNotConfigured {
    Uuid id;
    friend bool operator==(const InstanceNotConfigured&, const InstanceNotConfigured&) = default;
  };
  struct NoRunningTimer {
    std::string key;
    friend bool operator==(const NoRunningTimer&, const NoRunningTimer&) = default;
  };
  struct WorkingTimeNotRunning {
    friend bool operator==(const WorkingTimeNotRunning&, const WorkingTimeNotRunning&) = default;
  };
  struct TimerRunning {
    std::string key;
    friend bool operator==(const TimerRunning&, const TimerRunning&) = default;
  };
  struct InvalidStop {
    friend bool operator==(const InvalidStop&, const InvalidStop&) = default;
  };
  struct EndBeforeStart {
    friend bool operator==(const EndBeforeStart&, const EndBeforeStart&) = default;
  };
  struct Invoiced {
    friend bool operator==(const Invoiced&, const Invoiced&) = default;
  };
  struct WorkingTimeDisabled {
    friend bool operator==(const WorkingTimeDisabled&, const WorkingTimeDisabled&) = default;
  };
  struct ExpensesDisabled {
    friend bool operator==(const ExpensesDisabled&, const ExpensesDisabled&) = default;
  };
  struct AmountNotPositive {
    friend bool operator==(const AmountNotPositive&, const AmountNotPositive&) = default;
  };
  struct Booking {
    booking::BookingError error;
    friend bool operator==(const Booking&, const Booking&) = default;
  };
  struct StateUnreadable {
    std::string detail;
    friend bool operator==(const StateUnreadable&, const StateUnreadable&) = default;
  };

  using Case = std::variant<InvalidInstanceUrl, InvalidProjectPath, InvalidTicketKey, NotTracked,
                            EntryNotFound, ExpenseNotFound, InstanceNotConfigured, NoRunningTimer,
                            WorkingTimeNotRunning, TimerRunning, InvalidStop, EndBeforeStart,
                            Invoiced, WorkingTimeDisabled, ExpensesDisabled, AmountNotPositive,
                            Booking, StateUnreadable>;

  // Any case converts into an Error.
  template <class C, class = std::enable_if_t<std::is_constructible_v<Case, C&&> &&
                                              !std::is_same_v<std::decay_t<C>, Error>>>
  Error(C&& c) : case_(std::forward<C>(c)) {}  // NOLINT(google-explicit-constructor)

  const Case& get() const { return case_; }
  template <class C>
  bool is() const {
    return std::holds_alternative<C>(case_);
  }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&case_);
  }

  // The English text with the payload inserted; Booking shows its BookingError's text alone.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Case case_;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace kq_core::error
