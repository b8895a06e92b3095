/*
 * Reads and writes dates and timestamps as text. Both parsers move a Cursor from left to right
 * over the input, share parse_date_part for the date, and return a message naming the first
 * problem; text left over at the end is an error. An Instant is kept as whole seconds since the
 * epoch plus nanoseconds, so a parsed offset is applied and then forgotten, and output is in UTC
 * with a final "Z".
 */
#include <kq_core/instant.h>

#include <cstdio>

namespace kq_core {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;

// A cursor over the text of one date-time; each step consumes a component or reports which one
// is missing or malformed.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  // The end reads as '\0', which lets eat and the digit tests run there without a bounds check of
  // their own. eat must therefore not be asked for '\0', as it would step past the end.
  char peek() const { return at_end() ? '\0' : text[pos]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  // Exactly `count` ASCII digits.
  bool digits(size_t count, int64_t& out) {
    // The subtraction is unsigned and relies on pos never passing the size. Nothing is consumed
    // and out is left alone unless all digits match.
    if (text.size() - pos < count) return false;
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
  }
};

using Fail = Err<std::string>;

// `signed_years`: a year may also be written with a sign and six digits (instants only; a
// calendar day is always YYYY-MM-DD).
Result<CivilDate, std::string> parse_date_part(Cursor& c, std::string_view what,
                                               bool signed_years) {
  int64_t year = 0;
  if (signed_years && (c.peek() == '+' || c.peek() == '-')) {
    const bool negative = c.peek() == '-';
    ++c.pos;
    if (!c.digits(6, year)) return Fail{std::string(what) + ": expected six-digit signed year"};
    if (negative) {
      // Zero has a single spelling with a sign, "+000000".
      if (year == 0) return Fail{std::string(what) + ": year -000000 is not allowed"};
      year = -year;
    }
  } else if (!c.digits(4, year)) {
    return Fail{std::string(what) + ": expected four-digit year"};
  }
  int64_t month = 0;
  int64_t day = 0;
  if (!c.eat('-')) return Fail{std::string(what) + ": expected '-' after year"};
  if (!c.digits(2, month)) return Fail{std::string(what) + ": expected two-digit month"};
  if (!c.eat('-')) return Fail{std::string(what) + ": expected '-' after month"};
  if (!c.digits(2, day)) return Fail{std::string(what) + ": expected two-digit day"};
  // With the month checked first, a failure of from_ymd can only come from the year or the day,
  // which the branch below tells apart.
  if (month < 1 || month > 12) return Fail{std::string(what) + ": month out of range"};
  auto date = CivilDate::from_ymd(year, month, day);
  if (!date) {
    if (year < CivilDate::kMinYear || year > CivilDate::kMaxYear) {
      return Fail{std::string(what) + ": year out of range"};
    }
    return Fail{std::string(what) + ": day out of range for the month"};
  }
  return *date;
}

}  // namespace

Result<CivilDate, std::string> parse_civil_date(std::string_view text) {
  Cursor c{text};
  KQ_TRY(CivilDate date, parse_date_part(c, "invalid date", false));
  if (!c.at_end()) return Fail{"invalid date: unexpected text after the date"};
  return date;
}

Result<Instant, std::string> Instant::parse(std::string_view text) {
  constexpr std::string_view kWhat = "invalid timestamp";
  auto fail = [&](std::string_view why) {
    return Fail{std::string(kWhat) + ": " + std::string(why)};
  };
  Cursor c{text};
  KQ_TRY(CivilDate date, parse_date_part(c, kWhat, true));
  if (c.at_end()) return fail("expected time after the date");
  const char sep = c.peek();
  if (sep != 'T' && sep != 't' && sep != ' ') return fail("expected 'T' between date and time");
  ++c.pos;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  if (!c.digits(2, hour)) return fail("expected two-digit hour");
  if (!c.eat(':')) return fail("expected ':' after hour");
  if (!c.digits(2, minute)) return fail("expected two-digit minute");
  if (!c.eat(':')) return fail("expected ':' after minute");
  if (!c.digits(2, second)) return fail("expected two-digit second");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  // A leap second written as 60 is refused too.
  if (second > 59) return fail("second out of range");
  int64_t nanos = 0;
  if (c.eat('.')) {
    size_t count = 0;
    // Reads at most nine digits, then pads to nanoseconds: ".5" gives 5 after one digit, and eight
    // more multiplications by ten make it 500000000.
    while (count < 9 && c.peek() >= '0' && c.peek() <= '9') {
      nanos = nanos * 10 + (c.peek() - '0');
      ++c.pos;
      ++count;
    }
    if (count == 0) return fail("expected digits after the decimal point");
    // A tenth digit is an error, so precision is not lost silently.
    if (c.peek() >= '0' && c.peek() <= '9') return fail("fraction longer than nine digits");
    for (; count < 9; ++count) nanos *= 10;
  }
  int64_t offset = 0;
  if (c.eat('Z') || c.eat('z')) {
    offset = 0;
  } else if (c.peek() == '+' || c.peek() == '-') {
    const bool negative = c.peek() == '-';
    ++c.pos;
    int64_t oh = 0;
    int64_t om = 0;
    if (!c.digits(2, oh)) return fail("expected two-digit offset hours");
    if (!c.eat(':')) return fail("expected ':' in the offset");
    if (!c.digits(2, om)) return fail("expected two-digit offset minutes");
    if (oh > 23 || om > 59) return fail("offset out of range");
    // Seconds east of UTC are positive: "+02:00" gives 7200 and "-01:30" gives -5400.
    offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    return fail("missing offset (expected 'Z' or ±HH:MM)");
  }
  // Annotations such as "[Europe/Berlin]" or "[u-ca=iso8601]" are accepted and ignored.
  while (c.eat('[')) {
    const size_t close = c.text.find(']', c.pos);
    // The brackets must be closed and hold at least one character; several annotations may follow
    // one another.
    if (close == std::string_view::npos || close == c.pos) return fail("malformed annotation");
    c.pos = close + 1;
  }
  if (!c.at_end()) return fail("unexpected text after the offset");
  // Local time is ahead of UTC by the offset, so it is subtracted: 12:00 at +02:00 is 10:00 UTC.
  // Near the ends of the calendar this can shift the instant into a neighbouring year.
  const int64_t seconds =
      date.days() * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
  return Instant::from_unix(seconds, nanos);
}

CivilDate Instant::utc_date() const {
  // Division truncates toward zero, so a negative remainder means the day is one earlier: second
  // -1 gives day 0, corrected to -1, which is 1969-12-31.
  int64_t days = seconds_ / kSecondsPerDay;
  if (seconds_ % kSecondsPerDay < 0) days -= 1;
  auto date = CivilDate::from_days(days);
  return date.value_or(days < 0 ? *CivilDate::from_ymd(CivilDate::kMinYear, 1, 1)
                                : *CivilDate::from_ymd(CivilDate::kMaxYear, 12, 31));
}

std::string Instant::to_rfc3339() const {
  // Brings the time of day into 0 to 86399, in step with the day chosen by utc_date: second -1
  // becomes 86399, or 23:59:59.
  int64_t rest = seconds_ % kSecondsPerDay;
  if (rest < 0) rest += kSecondsPerDay;
  // Outside the calendar's range the date is clamped; such instants are never read from text.
  const CivilDate date = utc_date();
  char buf[64];
  const int y = date.year();
  int n = 0;
  // Years outside four digits are written with a sign and six digits, the form Instant::parse
  // accepts: year -1 becomes "-000001".
  if (y >= 0 && y <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, date.month(), date.day(),
                      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                      static_cast<int>(rest % 60));
  } else {
    n = std::snprintf(buf, sizeof buf, "%c%06d-%02d-%02dT%02d:%02d:%02d", y < 0 ? '-' : '+',
                      y < 0 ? -y : y, date.month(), date.day(), static_cast<int>(rest / 3600),
                      static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  }
  std::string out(buf, static_cast<size_t>(n));
  // Whole seconds get no fraction. Otherwise trailing zeros are cut, so 500000000 prints as ".5";
  // since the value is not zero, some other digit stops the loop before the point.
  if (nanos_ != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09u", nanos_);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

std::ostream& operator<<(std::ostream& out, const Instant& instant) {
  return out << instant.to_rfc3339();
}

}  // namespace kq_core
