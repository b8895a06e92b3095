/*
 * Pins the parsing of typed bookings such as "1h 30m [26.12.2026]" into signed minutes and an
 * optional date. The tables cover whole bookings, single duration pieces and dates on their own,
 * with accepted and refused texts and the exact error for each refusal. The length of a day and
 * the current year are passed in as arguments, so the expected values do not depend on a clock or
 * on settings.
 */
#include <gtest/gtest.h>
#include <kq_core/booking.h>

#include <limits>
#include <string>

namespace kq_core::booking {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// For dates that exist only: the optional is dereferenced without a check.
CivilDate date(int y, int m, int d) {
  return *CivilDate::from_ymd(y, m, d);
}

// A booking that must parse; leaving out `on` means that no date may be reported.
struct Accepted {
  std::string text;
  Minutes minutes;
  std::optional<CivilDate> on = std::nullopt;
};

// A day counts 480 minutes here, so "0.5d 1h" is 240 + 60 = 300 and "2d1:30" is 960 + 90 = 1050.
// Fractions are rounded to whole minutes: 0.01h is 0.6 and gives 1, 0.333d is 159.84 and gives
// 160. A leading sign applies to the whole sum, and a date without a year takes the year passed
// in.
TEST(ParseBooking, ReadsDurationsDatesAndSigns) {
  const Accepted cases[] = {
      {"1h 30m", 90},
      {"1h30m", 90},
      {"1,5h", 90},
      {"1.5H", 90},
      {"1:30", 90},
      {"0:05", 5},
      {"1d", 480},
      {"0.5d 1h", 300},
      {"2h 15m 1h", 195},
      {"1:30 30m", 120},
      {"2d1:30", 1050},
      {"-2h", -120},
      {"- 2h", -120},
      {"+45m", 45},
      {"-\u3000 1h", -60},
      {"1.5m", 2},
      {"0.01h", 1},
      {"0.333d", 160},
      {".5h", 30},
      {"1.h", 60},
      {"0,25h", 15},
      {"1D 2H 3M", 603},
      {"00001h", 60},
      {"1000000:59", 60000059},
      {"\t1h\u00a0 30m\u2029", 90},
      {"2h [26.12.2026]", 120, date(2026, 12, 26)},
      {"2h [26.12.26]", 120, date(2026, 12, 26)},
      {"2h [26.12.]", 120, date(2026, 12, 26)},
      {"2h [26.12]", 120, date(2026, 12, 26)},
      {"2h [2026-12-26]", 120, date(2026, 12, 26)},
      {"2h [ 1.2.2026 ]", 120, date(2026, 2, 1)},
      {"2h [26.12.2026", 120, date(2026, 12, 26)},
      {"2h[26.12.2026]  ", 120, date(2026, 12, 26)},
      {"-30m [29.2.2028]", -30, date(2028, 2, 29)},
  };
  for (const Accepted& c : cases) {
    const auto parsed = parse_booking(c.text, Minutes{480}, 2026);
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (ParsedBooking{c.minutes, c.on})) << c.text;
  }
}

// `error` holds the kind and the piece of text to blame, which is empty for Empty and Zero.
struct Refused {
  std::string text;
  BookingError error;
};

// Pieces are split at spaces, so "1 h" fails at "1" and not as a whole. Only one sign is taken, at
// the start: "--2h" leaves "-2h" and "2h -30m" leaves "-30m". A bad date is reported without its
// brackets and outer spaces. Zero is judged after rounding, so "0.4m" is refused as well.
TEST(ParseBooking, RefusesWithThePieceToPointAt) {
  const Refused cases[] = {
      {"", {BookingError::Empty, ""}},
      {" \t\u2003 ", {BookingError::Empty, ""}},
      {"-", {BookingError::Empty, ""}},
      {"+  ", {BookingError::Empty, ""}},
      {"[26.12.2026]", {BookingError::Empty, ""}},
      {"- [26.12.2026]", {BookingError::Empty, ""}},
      {"90", {BookingError::Unreadable, "90"}},
      {"1 h", {BookingError::Unreadable, "1"}},
      {"1h30", {BookingError::Unreadable, "30"}},
      {"1:5", {BookingError::Unreadable, "1:5"}},
      {"1:60", {BookingError::Unreadable, "1:60"}},
      {"2h -30m", {BookingError::Unreadable, "-30m"}},
      {"--2h", {BookingError::Unreadable, "-2h"}},
      {"1.2345h", {BookingError::Unreadable, "1.2345h"}},
      {"2h [1.1.2026] x", {BookingError::Unreadable, "x"}},
      {"2h [1.1.2026] [2.1.2026]", {BookingError::Unreadable, "[2.1.2026]"}},
      {"h", {BookingError::Unreadable, "h"}},
      {"1hm", {BookingError::Unreadable, "m"}},
      {"2h]", {BookingError::Unreadable, "]"}},
      {"2 Std", {BookingError::Unreadable, "2"}},
      {"1h x 2y", {BookingError::Unreadable, "x"}},
      {"2h [31.2.2026]", {BookingError::InvalidDate, "31.2.2026"}},
      {"2h [2026.12.26]", {BookingError::InvalidDate, "2026.12.26"}},
      {"x [32.1.2026]", {BookingError::InvalidDate, "32.1.2026"}},
      {"2h []", {BookingError::InvalidDate, ""}},
      {"2h [ 26.12.2026 x ]", {BookingError::InvalidDate, "26.12.2026 x"}},
      {"0h", {BookingError::Zero, ""}},
      {"0:00", {BookingError::Zero, ""}},
      {"0.4m", {BookingError::Zero, ""}},
      {"-0m 0h", {BookingError::Zero, ""}},
  };
  for (const Refused& c : cases) {
    const auto parsed = parse_booking(c.text, Minutes{480}, 2026);
    // The streamed part is evaluated only when the assertion fails, that is, when there is a value
    // to print.
    ASSERT_FALSE(parsed.ok()) << c.text << " gave " << *parsed;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// A bad date beats an unreadable piece, and that beats a zero sum. Among unreadable pieces, text
// after the brackets is reported before text in front of them, hence "y" and not "x"; in front of
// the brackets the leftmost piece wins.
TEST(ParseBooking, ErrorsWinInOrder) {
  // Each text holds the error of its row and every later one; the earliest must win.
  const Refused cases[] = {
      {"  ", {BookingError::Empty, ""}},
      {"x 0h [99.1.2026] y", {BookingError::InvalidDate, "99.1.2026"}},
      {"x 0h [1.1.2026] y", {BookingError::Unreadable, "y"}},
      {"[1.1.2026] y", {BookingError::Unreadable, "y"}},
      {" [1.1.2026]", {BookingError::Empty, ""}},
      {"0h x 1:5 [1.1.2026]", {BookingError::Unreadable, "x"}},
      {"0h 0:00 [1.1.2026]", {BookingError::Zero, ""}},
  };
  for (const Refused& c : cases) {
    const auto parsed = parse_booking(c.text, Minutes{480}, 2026);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// The same text gives other minutes with another day length: half of 450 is 225, and a day of 0
// minutes makes "1d" a zero booking. The last check takes the missing year from the argument 1999.
TEST(ParseBooking, DayLengthComesFromTheCaller) {
  EXPECT_EQ(parse_booking("1d", Minutes{450}, 2026)->minutes.count, 450);
  EXPECT_EQ(parse_booking("0.5d", Minutes{450}, 2026)->minutes.count, 225);
  EXPECT_EQ(parse_booking("1d", Minutes{0}, 2026).error(), (BookingError{BookingError::Zero, ""}));
  EXPECT_EQ(parse_booking("2h [26.12.]", Minutes{480}, 1999)->date, date(1999, 12, 26));
}

TEST(ParseBooking, SaturatesInsteadOfOverflowing) {
  const std::string largest = "153722867280912930:07";  // the largest minute count there is
  // 153722867280912930 * 60 + 7 is exactly the int64_t maximum, so this still fits without
  // saturating.
  EXPECT_EQ(parse_booking(largest, Minutes{480}, 2026)->minutes.count, kMax);
  EXPECT_EQ(parse_booking(largest + " 1m " + largest, Minutes{480}, 2026)->minutes.count, kMax);
  // The sum stops at the maximum and is negated afterwards, which gives one more than the smallest
  // value.
  EXPECT_EQ(parse_booking("-" + largest + " 1:00", Minutes{480}, 2026)->minutes.count, -kMax);
  // A negative day length (the service sends none, but nothing rules it out) sums toward the
  // smallest value; negating that saturates too.
  std::string many;
  // Each piece is worth -9223372036854000 minutes. A thousand of them stay 775808 short of the
  // smallest value, so it takes one more to pass it.
  for (int i = 0; i < 1001; ++i) many += "9223372036854d ";
  EXPECT_EQ(parse_booking(many, Minutes{-1000}, 2026)->minutes.count, kMin);
  EXPECT_EQ(parse_booking("-" + many, Minutes{-1000}, 2026)->minutes.count, kMax);
  // Here a single piece overflows by itself, which is refused; only the sum of pieces saturates.
  EXPECT_EQ(parse_booking("1d", Minutes{kMin}, 2026).error().kind, BookingError::Unreadable);
}

// Halves round up, so 0.5m gives 1 and 0.499m gives 0. The count is held in thousandths and 500 is
// added to round: 9223372036854775.307m reaches 9223372036854775807, the int64_t maximum, while
// .308 would go one past it. A piece carries no sign of its own and has at most one unit and one
// decimal separator.
TEST(ParseToken, RoundsEachPieceAndRefusesWhatOverflows) {
  struct Case {
    std::string piece;
    std::optional<int64_t> minutes;  // nullopt: Unreadable carrying the piece
  };
  const Case cases[] = {
      {"1.5m", 2},
      {"0.5m", 1},
      {"0.499m", 0},
      {"2.5m", 3},
      {"0.001h", 0},
      {"0.009h", 1},
      {"0.125d", 60},
      {"1,5d", 720},
      {"9223372036854775.307m", 9223372036854775},
      {"9223372036854775.308m", std::nullopt},  // rounding would pass the limit
      {"9223372036854775.807m", std::nullopt},
      {"9223372036854776m", std::nullopt},  // the thousandths overflow
      {"9223372036854775807m", std::nullopt},
      {"153722867280912d", std::nullopt},  // the thousandths fit, times the day length not
      {"9223372036854775808:00", std::nullopt},
      {"153722867280912930:07", 9223372036854775807},
      {"153722867280912930:08", std::nullopt},
      {"18446744073709551616h", std::nullopt},
      {":30", std::nullopt},
      {"1:300", std::nullopt},
      {"+1:30", std::nullopt},
      {"1:3a", std::nullopt},
      {"1:30:00", std::nullopt},
      {"1:30h", std::nullopt},
      {".h", std::nullopt},
      {"1.5.5h", std::nullopt},
      {"1,5,5h", std::nullopt},
      {"-1h", std::nullopt},
      {"+1h", std::nullopt},
      {"1e2h", std::nullopt},
      {"1 h", std::nullopt},
      {"\xd9\xa1h", std::nullopt},  // ARABIC-INDIC DIGIT ONE is no digit
      {"1\xc3\xa9", std::nullopt},
      {"1s", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto minutes = parse_token(c.piece, Minutes{480});
    if (c.minutes) {
      ASSERT_TRUE(minutes.ok()) << c.piece;
      EXPECT_EQ(minutes->count, *c.minutes) << c.piece;
    } else {
      ASSERT_FALSE(minutes.ok()) << c.piece << " gave " << *minutes;
      // The error must carry the piece exactly as it was passed in.
      EXPECT_EQ(minutes.error(), (BookingError{BookingError::Unreadable, c.piece})) << c.piece;
    }
  }
}

// In the dotted form a year below 100 gains 2000: 26 becomes 2026, -1 becomes 1999, and 100 stays
// as it is. The range check comes after that, so -11999 gives the lowest year, -9999, and -12000
// is refused. The ISO form takes its year literally, so "-0044" stays -44 and "26-12-26" is
// refused. Trailing dots are tolerated only in the dotted form.
TEST(ParseDate, ReadsDayMonthYearAndIsoForms) {
  struct Case {
    std::string text;
    std::optional<CivilDate> on;  // nullopt: InvalidDate carrying the text
  };
  const Case cases[] = {
      {"26.12.2026", date(2026, 12, 26)},
      {"26.12.26", date(2026, 12, 26)},
      {"26.12.2026.", date(2026, 12, 26)},
      {"26.12.", date(2026, 12, 26)},
      {"26.12", date(2026, 12, 26)},
      {"26.12...", date(2026, 12, 26)},
      {"1.2.5", date(2005, 2, 1)},
      {"1.2.-1", date(1999, 2, 1)},
      {"1.2.99", date(2099, 2, 1)},
      {"1.2.100", date(100, 2, 1)},
      {"1.2.0", date(2000, 2, 1)},
      {"01.02.2026", date(2026, 2, 1)},
      {"+1.+2.+2026", date(2026, 2, 1)},
      {"29.2.2028", date(2028, 2, 29)},
      {"1.1.9999", date(9999, 1, 1)},
      {"1.1.-9999", date(-7999, 1, 1)},  // every year below 100 gains 2000
      {"1.1.-11999", date(-9999, 1, 1)},
      {"2026-12-26", date(2026, 12, 26)},
      {"2026-1-2", date(2026, 1, 2)},
      {"-0044-03-15", date(-44, 3, 15)},
      {"29.2.2026", std::nullopt},
      {"31.4.2026", std::nullopt},
      {"0.1.2026", std::nullopt},
      {"-1.1.2026", std::nullopt},
      {"1.13.2026", std::nullopt},
      {"1.0.2026", std::nullopt},
      {"128.1.2026", std::nullopt},
      {"1.1.10000", std::nullopt},
      {"1.1.-12000", std::nullopt},
      {"1.1.2147483648", std::nullopt},
      {"1.1.-2147483649", std::nullopt},
      {"1..2026", std::nullopt},
      {".1.2026", std::nullopt},
      {"1.1.2026.1", std::nullopt},
      {"1.1.20x6", std::nullopt},
      {"1 .1.2026", std::nullopt},
      {"2026.12.26", std::nullopt},
      {"26", std::nullopt},
      {"26.", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"2026-12-26.", std::nullopt},
      {"2026-12-26x", std::nullopt},
      {"2026-12-32", std::nullopt},
      {"26-12-26", std::nullopt},
      {"2026/12/26", std::nullopt},
  };
  for (const Case& c : cases) {
    // The second argument fills in a missing year, as in "26.12.".
    const auto parsed = parse_date(c.text, 2026);
    if (c.on) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.on) << c.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text << " gave " << *parsed;
      EXPECT_EQ(parsed.error(), (BookingError{BookingError::InvalidDate, c.text})) << c.text;
    }
  }
  // The current year must itself be in range.
  EXPECT_FALSE(parse_date("1.1.", 10000).ok());
}

// Pins the full wording. Unreadable and InvalidDate quote the offending piece and add a hint about
// the format; the other two are fixed sentences.
TEST(BookingError, DisplaysItsEnglishText) {
  EXPECT_EQ((BookingError{BookingError::Empty, ""}).display(), "empty booking");
  EXPECT_EQ((BookingError{BookingError::Unreadable, "1h30"}).display(),
            "cannot read '1h30' (use e.g. 1h 30m, 1d, 1:30, -2h [26.12.2026])");
  EXPECT_EQ((BookingError{BookingError::InvalidDate, "31.2.2026"}).display(),
            "invalid date '31.2.2026' (use DD.MM.YYYY)");
  EXPECT_EQ((BookingError{BookingError::Zero, ""}).display(), "a booking must not be zero");
}

}  // namespace
}  // namespace kq_core::booking
