// Booking texts: "1h 30m", "1,5h", "1:30", "-2h [26.12.2026]". A duration made of day, hour and
// minute amounts or hours:minutes, with an optional sign (a negative booking is a correction) and
// an optional date in square brackets.
//
// The booking form parses the text on every keystroke for its preview and again before sending;
// the service receives the text as typed, so this parse validates and previews. Pure: the day
// length and the current year are arguments.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/result.h>
#include <kq_core/units.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core::booking {

struct ParsedBooking {
  Minutes minutes;  // never 0
  std::optional<CivilDate> date;

  friend bool operator==(const ParsedBooking&, const ParsedBooking&) = default;
};

// Why a booking text was refused. `text` is the piece the preview points at: the unreadable
// piece (or the text after the closing bracket) for Unreadable, the trimmed bracketed date for
// InvalidDate; empty for the other cases.
struct BookingError {
  enum class Kind : uint8_t { Empty, Unreadable, InvalidDate, Zero };
  using enum Kind;

  Kind kind = Empty;
  std::string text;

  // The English text, e.g. "cannot read 'x' (use e.g. 1h 30m, 1d, 1:30, -2h [26.12.2026])".
  std::string display() const;

  friend bool operator==(const BookingError&, const BookingError&) = default;
};

std::ostream& operator<<(std::ostream& out, const BookingError& error);
std::ostream& operator<<(std::ostream& out, const ParsedBooking& booking);

// Parses a whole booking text. `day_minutes` is the length of "1d" (the state document's
// minutes per day, 480 while none is known); `current_year` fills in "26.12.".
Result<ParsedBooking, BookingError> parse_booking(std::string_view text, Minutes day_minutes,
                                                  int64_t current_year);

// One piece of a duration ("1h", "0,5d", "30m", "1:30") in minutes, each rounded on its own to
// the nearest minute (halves up). Fails with Unreadable carrying the piece.
Result<Minutes, BookingError> parse_token(std::string_view piece, Minutes day_minutes);

// The trimmed text between the brackets: "26.12.2026", "26.12.26", "26.12.", "2026-12-26". Fails
// with InvalidDate carrying the text.
Result<CivilDate, BookingError> parse_date(std::string_view text, int64_t current_year);

}  // namespace kq_core::booking
