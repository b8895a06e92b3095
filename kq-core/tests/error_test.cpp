/*
 * Fixes the user-visible text of the error type and the way its cases compare and are inspected.
 * Each error is built from one of the payload structs nested in Error, and the payload both fills
 * in the message and takes part in equality.
 */
#include <gtest/gtest.h>
#include <kq_core/error.h>

#include <variant>

namespace kq_core::error {
namespace {

using booking::BookingError;

TEST(Error, DisplaysEveryCaseWithItsPayload) {
  // Parsed from capitals, while the expected texts show it in lower case.
  const Uuid id = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  struct Case {
    Error error;
    std::string text;
  };
  // Ticket keys and bad input appear in the messages exactly as given. Booking has two rows
  // because its text comes from the wrapped BookingError, where the zero case needs no payload and
  // the unreadable one quotes it. That makes 19 rows for 18 cases, so a new case needs both a row
  // here and a higher count below.
  const Case cases[] = {
      {Error::InvalidInstanceUrl{"ftp://x.example"}, "invalid instance URL: ftp://x.example"},
      {Error::InvalidProjectPath{"//"}, "invalid project path: //"},
      {Error::InvalidTicketKey{"a#b"}, "invalid ticket key: a#b"},
      {Error::NotTracked{"group/app#7"}, "ticket group/app#7 is not tracked"},
      {Error::EntryNotFound{id}, "time entry 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9 does not exist"},
      {Error::ExpenseNotFound{id}, "expense 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9 does not exist"},
      {Error::InstanceNotConfigured{id},
       "forge instance 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9 is not configured"},
      {Error::NoRunningTimer{"group/app!3"}, "no timer is running for group/app!3"},
      {Error::WorkingTimeNotRunning{}, "working time is not running"},
      {Error::TimerRunning{"group/app#7"},
       "ticket group/app#7 has a running timer and cannot be removed"},
      {Error::InvalidStop{}, "the stop time must be after the start and not in the future"},
      {Error::EndBeforeStart{}, "the end must not be before the start"},
      {Error::Invoiced{}, "the entry is already invoiced and can no longer be changed"},
      {Error::WorkingTimeDisabled{}, "working time tracking is disabled in the settings"},
      {Error::ExpensesDisabled{}, "expenses are disabled in the settings"},
      {Error::AmountNotPositive{}, "amount must be positive"},
      {Error::Booking{{BookingError::Zero, ""}}, "a booking must not be zero"},
      {Error::Booking{{BookingError::Unreadable, "1h30"}},
       "cannot read '1h30' (use e.g. 1h 30m, 1d, 1:30, -2h [26.12.2026])"},
      {Error::StateUnreadable{"trailing characters at line 1 column 3"},
       "state document could not be read: trailing characters at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text);
  // Every case of the type has a row above.
  EXPECT_EQ(std::variant_size_v<Error::Case>, 18u);
}

TEST(Error, ShowsTheNilUuidHyphenated) {
  EXPECT_EQ(Error(Error::EntryNotFound{Uuid()}).display(),
            "time entry 00000000-0000-0000-0000-000000000000 does not exist");
}

TEST(Error, CasesCompareByPayloadAndCanBeInspected) {
  const Error error = Error::InvalidTicketKey{"x"};
  EXPECT_EQ(error, Error(Error::InvalidTicketKey{"x"}));
  EXPECT_NE(error, Error(Error::InvalidTicketKey{"y"}));
  // The same text "x" in a different case is a different error.
  EXPECT_NE(error, Error(Error::InvalidProjectPath{"x"}));
  // Has to stop the test on failure, because the next line dereferences the pointer from as(),
  // which is null when the case does not match.
  ASSERT_TRUE(error.is<Error::InvalidTicketKey>());
  EXPECT_EQ(error.as<Error::InvalidTicketKey>()->text, "x");
  EXPECT_EQ(error.as<Error::Booking>(), nullptr);
}

}  // namespace
}  // namespace kq_core::error
