/*
 * Turns a typed booking such as "-1h 30m [26.12.2026]" into signed minutes and an optional date.
 * parse_booking takes the bracketed date off first and hands it to parse_date, then removes a
 * leading sign, cuts the rest into pieces and adds up what parse_token makes of them. The sign is
 * applied last, to the sum. Unreadable and InvalidDate errors carry the text they concern, so that
 * display can quote it.
 */
#include <kq_core/booking.h>
#include <kq_core/text.h>

#include <limits>
#include <vector>

namespace kq_core::booking {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True for an empty text as well, which lets parse_token accept ".5h" and "1.h"; callers that need
// at least one digit check for emptiness themselves.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// One or more ASCII digits as an unsigned value; nullopt for anything else or beyond 64 bits.
std::optional<uint64_t> read_digits(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  return text::parse_u64(text);
}

// An optional "+" or "-" followed by digits, within [min, max].
std::optional<int64_t> read_signed(std::string_view text, int64_t min, int64_t max) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = read_digits(text);
  if (!magnitude) return std::nullopt;
  // Both bounds used here lie well inside the signed range, so the checks below are exact.
  if (negative) {
    if (*magnitude > static_cast<uint64_t>(-min)) return std::nullopt;
    return -static_cast<int64_t>(*magnitude);
  }
  if (*magnitude > static_cast<uint64_t>(max)) return std::nullopt;
  return static_cast<int64_t>(*magnitude);
}

// "%Y-%m-%d": an optional sign and four year digits, then one or two digits each for month and
// day, and nothing after them.
std::optional<CivilDate> read_iso_date(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Takes digits greedily off the front of text, at most max_digits of them; "20261-1-1" therefore
  // leaves a "1" where the dash is due and is rejected.
  auto take_number = [&text](size_t min_digits, size_t max_digits) -> std::optional<int64_t> {
    size_t n = 0;
    while (n < text.size() && n < max_digits && is_digit(text[n])) ++n;
    if (n < min_digits) return std::nullopt;
    const auto value = read_digits(text.substr(0, n));
    text.remove_prefix(n);
    if (!value) return std::nullopt;
    return static_cast<int64_t>(*value);
  };
  auto take_dash = [&text] {
    if (text.empty() || text[0] != '-') return false;
    text.remove_prefix(1);
    return true;
  };
  const auto year = take_number(4, 4);
  if (!year || !take_dash()) return std::nullopt;
  const auto month = take_number(1, 2);
  if (!month || !take_dash()) return std::nullopt;
  const auto day = take_number(1, 2);
  if (!day || !text.empty()) return std::nullopt;
  return CivilDate::from_ymd(negative ? -*year : *year, *month, *day);
}

// Keeps empty parts and returns at least one part: "1..2" gives "1", "" and "2", and the empty one
// later fails as a number.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Must list the same letters as the switch in parse_token, because pieces_of cuts only after
// these; a letter known only there would not end a piece.
bool is_unit_letter(char c) {
  return c == 'd' || c == 'D' || c == 'h' || c == 'H' || c == 'm' || c == 'M';
}

// Words at runs of White_Space, each cut after every unit letter: "1h30m 2d1:30" gives 1h, 30m,
// 2d, 1:30. Unit letters are ASCII, so cutting bytes never splits a UTF-8 sequence.
std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  // The unit letter stays at the end of its piece, where parse_token looks for it. What follows
  // the last letter becomes a piece of its own, such as "1:30".
  auto add_word = [&pieces](std::string_view word) {
    size_t start = 0;
    for (size_t i = 0; i < word.size(); ++i) {
      if (is_unit_letter(word[i])) {
        pieces.push_back(word.substr(start, i + 1 - start));
        start = i + 1;
      }
    }
    if (start < word.size()) pieces.push_back(word.substr(start));
  };
  size_t pos = 0;
  size_t word_start = 0;
  while (pos < text.size()) {
    // decode_utf8 moves pos past the character, so here keeps its start: the word ends at here and
    // the next one begins at pos, however many bytes the white space takes.
    const size_t here = pos;
    if (text::is_white_space(text::decode_utf8(text, pos))) {
      if (here > word_start) add_word(text.substr(word_start, here - word_start));
      word_start = pos;
    }
  }
  if (text.size() > word_start) add_word(text.substr(word_start));
  return pieces;
}

Err<BookingError> unreadable(std::string_view piece) {
  return Err(BookingError{BookingError::Unreadable, std::string(piece)});
}

}  // namespace

std::string BookingError::display() const {
  switch (kind) {
    case Empty:
      return "empty booking";
    case Unreadable:
      return "cannot read '" + text + "' (use e.g. 1h 30m, 1d, 1:30, -2h [26.12.2026])";
    case InvalidDate:
      return "invalid date '" + text + "' (use DD.MM.YYYY)";
    case Zero:
      return "a booking must not be zero";
  }
  return {};
}

std::ostream& operator<<(std::ostream& out, const BookingError& error) {
  return out << error.display();
}

std::ostream& operator<<(std::ostream& out, const ParsedBooking& booking) {
  out << booking.minutes;
  if (booking.date) out << " on " << *booking.date;
  return out;
}

Result<Minutes, BookingError> parse_token(std::string_view piece, Minutes day_minutes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

  // The clock form is tried first, since it has no unit letter: "1:30" gives 1 * 60 + 30 = 90. The
  // minutes need exactly two digits up to 59, so "1:5" and "1:60" are unreadable.
  if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
    const auto hours = read_digits(piece.substr(0, colon));
    const std::string_view minutes_text = piece.substr(colon + 1);
    // This bound must precede the cast to int64_t below, which would otherwise turn larger values
    // negative.
    if (!hours || *hours > static_cast<uint64_t>(kMax)) return unreadable(piece);
    if (minutes_text.size() != 2) return unreadable(piece);
    const auto minutes = read_digits(minutes_text);
    if (!minutes || *minutes > 59) return unreadable(piece);
    int64_t total = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(*hours), int64_t{60}, &total) ||
        __builtin_add_overflow(total, static_cast<int64_t>(*minutes), &total)) {
      return unreadable(piece);
    }
    return Minutes{total};
  }

  if (piece.empty()) return unreadable(piece);
  int64_t factor = 0;
  switch (piece.back()) {
    case 'd':
    case 'D':
      factor = day_minutes.count;
      break;
    case 'h':
    case 'H':
      factor = 60;
      break;
    case 'm':
    case 'M':
      factor = 1;
      break;
    default:
      return unreadable(piece);
  }

  std::string amount(piece.substr(0, piece.size() - 1));
  for (char& c : amount) {
    // A decimal comma counts as a point. A second one, as in "1,5.2h", ends up in the fraction and
    // fails the digit check.
    if (c == ',') c = '.';
  }
  const size_t point = amount.find('.');
  const std::string_view whole = std::string_view(amount).substr(0, point);
  const std::string_view fraction =
      point == std::string::npos ? std::string_view() : std::string_view(amount).substr(point + 1);
  if (!all_digits(whole) || !all_digits(fraction) || fraction.size() > 3) return unreadable(piece);
  if (whole.empty() && fraction.empty()) return unreadable(piece);

  uint64_t whole_value = 0;
  if (!whole.empty()) {
    const auto value = read_digits(whole);
    if (!value || *value > static_cast<uint64_t>(kMax)) return unreadable(piece);
    whole_value = *value;
  }
  int64_t thousandths = 0;
  for (size_t i = 0; i < 3; ++i) {
    // Pads on the right to three places: "5" becomes 500 and "25" becomes 250.
    thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  int64_t scaled = 0;
  // With a day of 480 minutes, "1,5d" is 1500 thousandths, times 480 is 720000, and (720000 + 500)
  // / 1000 gives 720. Keeping scaled at or below kMax - 500 leaves room for the rounding addend.
  if (__builtin_mul_overflow(static_cast<int64_t>(whole_value), int64_t{1000}, &scaled) ||
      __builtin_add_overflow(scaled, thousandths, &scaled) ||
      __builtin_mul_overflow(scaled, factor, &scaled) || scaled > kMax - 500) {
    return unreadable(piece);
  }
  // Each piece rounds on its own: half a minute and more rounds up (toward zero below 0).
  return Minutes{(scaled + 500) / 1000};
}

Result<CivilDate, BookingError> parse_date(std::string_view text, int64_t current_year) {
  const auto invalid = [text] {
    return Err(BookingError{BookingError::InvalidDate, std::string(text)});
  };

  // Dropping the trailing points makes "26.12." two parts, so it takes current_year, instead of
  // three with an empty year.
  std::string_view stripped = text;
  while (!stripped.empty() && stripped.back() == '.') stripped.remove_suffix(1);
  const std::vector<std::string_view> parts = split(stripped, '.');

  std::optional<CivilDate> date;
  if (parts.size() == 2 || parts.size() == 3) {
    // The range only bounds the numbers; an empty result from from_ymd also ends as InvalidDate,
    // quoting the text with its trailing points.
    const auto day = read_signed(parts[0], -128, 127);
    const auto month = read_signed(parts[1], -128, 127);
    if (!day || !month) return invalid();
    int64_t year = current_year;
    if (parts.size() == 3) {
      const auto written = read_signed(parts[2], std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max());
      if (!written) return invalid();
      // Two-digit years are this century's: 26 is 2026, and -1 is 1999.
      year = *written < 100 ? *written + 2000 : *written;
    }
    date = CivilDate::from_ymd(year, *month, *day);
  } else {
    // Any other count of parts: the text as written, trailing points included.
    date = read_iso_date(text);
  }
  if (!date) return invalid();
  return *date;
}

Result<ParsedBooking, BookingError> parse_booking(std::string_view text, Minutes day_minutes,
                                                  int64_t current_year) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return Err(BookingError{BookingError::Empty, {}});

  ParsedBooking booking;
  std::string_view duration = trimmed;
  // The date comes off before the sign and the pieces are looked at, because its digits and points
  // would otherwise be read as durations.
  if (const size_t open = trimmed.find('['); open != std::string_view::npos) {
    // A missing "]" is tolerated: the date then runs to the end of the text.
    const size_t close = trimmed.find(']', open + 1);
    const std::string_view inside =
        trimmed.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    KQ_TRY(booking.date, parse_date(text::trim(inside), current_year));
    if (close != std::string_view::npos) {
      const std::string_view rest = text::trim(trimmed.substr(close + 1));
      // Text after the bracket is refused, so the duration has to stand before the date: "[26.12.]
      // 1h" fails on "1h".
      if (!rest.empty()) return unreadable(rest);
    }
    duration = text::trim(trimmed.substr(0, open));
    if (duration.empty()) return Err(BookingError{BookingError::Empty, {}});
  }

  bool negative = false;
  // One sign covers the whole booking: "-1h 30m" is -90, not -30. A sign further on, as in "1h
  // -30m", stays in its piece and makes it unreadable. The index is valid because duration is not
  // empty here.
  if (duration[0] == '-' || duration[0] == '+') {
    negative = duration[0] == '-';
    duration = text::trim_start(duration.substr(1));
  }

  const std::vector<std::string_view> pieces = pieces_of(duration);
  if (pieces.empty()) return Err(BookingError{BookingError::Empty, {}});
  Minutes total;
  for (const std::string_view piece : pieces) {
    KQ_TRY(const Minutes minutes, parse_token(piece, day_minutes));
    total += minutes;  // saturating
  }
  // Tested after rounding, so "0.4m" is zero too: (400 + 500) / 1000 gives 0.
  if (total.count == 0) return Err(BookingError{BookingError::Zero, {}});
  booking.minutes = negative ? -total : total;
  return booking;
}

}  // namespace kq_core::booking
