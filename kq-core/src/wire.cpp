/*
 * Turns JSON text into values and values into JSON text. Reader moves one cursor, p_, through the
 * input up to end_; its value readers peek at the next character, consume one value and throw
 * DecodeError through fail_at when the text does not fit. A container is read by opening it,
 * calling next_member or next_element until it returns false, and then calling close() to give the
 * depth back. Writer appends to out_ and keeps one flag per open container, from which it works
 * out commas and indentation, so its begin and end calls must pair up.
 */
#include <kq_core/text.h>
#include <kq_core/wire.h>

#include <bitset>
#include <charconv>

namespace kq_core::wire {

std::string DecodeError::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::ostream& operator<<(std::ostream& out, const DecodeError& error) {
  return out << error.display();
}

// `accepted` must point to `count` names. One name gives "expected `a`", two give "expected `a` or
// `b`", and three give "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, const std::string_view* accepted,
                            size_t count) {
  // Built by appending: gcc 12 warns spuriously (-Wrestrict) on chains of string additions.
  std::string out = "unknown variant `";
  out.append(found).append("`, ");
  if (count == 0) return out.append("there are no variants");
  out.append("expected ");
  if (count > 2) out.append("one of ");
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(count == 2 ? " or " : ", ");
    out.append("`").append(accepted[i]).append("`");
  }
  return out;
}

namespace detail {

std::string with_elements(std::string_view expected, size_t count) {
  return std::string(expected) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

}  // namespace detail

namespace {

// The doubled backslashes keep the escapes as visible text in the message instead of putting
// control characters into it.
constexpr std::string_view kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Compares character codes directly, so the locale plays no part and a negative char is simply not
// a digit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a character that is no hex digit; hex4 in Reader::string tests for the sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace {

// std::to_chars writes the shortest text that reads back as the same double, which fits the buffer
// easily, so the error code is not checked. A whole value such as 5 comes out as "5" and gains
// ".0", so that it cannot be mistaken for an integer; the letters in the search set leave
// exponents, "inf" and "nan" as they are.
std::string float_text(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, result.ptr);
  if (out.find_first_of(".eEin") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

// The result of reading one number; `kind` says which of the fields below holds it.
struct Reader::Number {
  // BigInteger: an integer without fraction or exponent beyond the 64-bit ranges, kept as text.
  enum class Kind : uint8_t { Unsigned, Negative, BigInteger, Float } kind = Kind::Unsigned;
  uint64_t u = 0;
  // Set for Negative. The text "-0" also lands here, as 0, which u64() relies on.
  int64_t i = 0;
  double d = 0;
  // Set for BigInteger: a view into the input, so it must not outlive it.
  std::string_view text;

  std::string describe() const {
    switch (kind) {
      case Kind::Unsigned:
        return "integer `" + std::to_string(u) + "`";
      case Kind::Negative:
        return "integer `" + std::to_string(i) + "`";
      case Kind::BigInteger:
        return "integer `" + std::string(text) + "`";
      case Kind::Float:
        break;
    }
    return "floating point `" + float_text(d) + "`";
  }
};

// Finds line and column by scanning from the start of the input, a cost paid only on failure. A
// set deferred_ replaces the position passed in, and the result is clamped to end_ because callers
// may point one past the byte they looked at.
void Reader::fail_at(const char* position, std::string message) const {
  if (deferred_ != nullptr) position = deferred_;
  if (position > end_) position = end_;
  uint64_t line = 1;
  const char* line_start = begin_;
  for (const char* c = begin_; c < position; ++c) {
    if (*c == '\n') {
      ++line;
      line_start = c + 1;
    }
  }
  throw DecodeError{std::move(message), line, static_cast<uint64_t>(position - line_start)};
}

// Reports at the cursor, which suits errors found after the token has been consumed; fail_next is
// for a character that is still unread.
void Reader::fail(std::string message) const {
  fail_at(p_, std::move(message));
}

void Reader::fail_next(std::string message) {
  fail_at(p_ < end_ ? p_ + 1 : end_, std::move(message));
}

// peek() has to run before at_end(), which is asked about the cursor that peek() leaves. Both
// branches throw, so this never returns.
void Reader::expected_value() {
  if (peek(), at_end()) fail("EOF while parsing a value");
  fail_next("expected value");
}

// Compares the whole word, including the first letter that the caller has only peeked at. What
// follows the word is not looked at here; the next read has to deal with it.
void Reader::literal(std::string_view word) {
  for (const char expected : word) {
    if (p_ >= end_) fail("EOF while parsing a value");
    if (*p_ != expected) fail_next("expected ident");
    ++p_;
  }
}

// The cursor must be on '-' or a digit, which the callers check first. With `value` false only the
// grammar is checked: no double is computed, so a skipped 1e400 passes while a read one is
// refused.
Reader::Number Reader::number(bool value) {
  Number n;
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ >= end_) fail("EOF while parsing a value");
  bool overflow = false;
  uint64_t magnitude = 0;
  // JSON allows no leading zeros, so "01" fails here, while "0", "0.5" and "0e1" go on below.
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) fail_next("invalid number");
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) {
      const auto digit = static_cast<uint64_t>(*p_ - '0');
      // Tested before multiplying, because the product itself would wrap. With magnitude
      // 1844674407370955161, digit 5 gives exactly UINT64_MAX and passes, while digit 6 lowers the
      // bound to 1844674407370955160 and sets the flag. The wrapped magnitude is not used after
      // that.
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++p_;
    }
  } else {
    fail_next("invalid number");
  }
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ >= end_) fail("EOF while parsing a value");
    if (!is_digit(*p_)) fail_next("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_) fail("EOF while parsing a value");
    if (!is_digit(*p_)) fail_next("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    if (!overflow && !negative) {
      n.kind = Number::Kind::Unsigned;
      n.u = magnitude;
      return n;
    }
    // Only negative numbers can pass this test. The smallest int64_t has a magnitude one above
    // INT64_MAX, so it is returned as a constant: casting and negating it would overflow.
    // -9223372036854775809 falls through to BigInteger.
    if (!overflow && magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
      n.kind = Number::Kind::Negative;
      n.i = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                              : -static_cast<int64_t>(magnitude);
      return n;
    }
    // Outside every integer field's range: reported as an integer out of range, not as a
    // floating-point value of the wrong type. One beyond even a double's range is refused as
    // such, which also keeps its digits out of the message.
    n.kind = Number::Kind::BigInteger;
    n.text = std::string_view(start, static_cast<size_t>(p_ - start));
    if (value && std::from_chars(start, p_, n.d).ec == std::errc::result_out_of_range) {
      fail("number out of range");
    }
    return n;
  }
  n.kind = Number::Kind::Float;
  if (!value) return n;
  // from_chars is locale-independent. Out of range is an overflow unless the exponent is
  // negative (an underflow, which reads as zero).
  const auto result = std::from_chars(start, p_, n.d);
  // `1e-400` ends up as 0, while `1e400` is refused. The exponent sign decides because from_chars
  // reports both with the same error code.
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view text(start, static_cast<size_t>(p_ - start));
    const size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') {
      fail("number out of range");
    }
    n.d = 0;
  }
  return n;
}

// Consumes the wrong value so that the message can name it, and always throws. The value is read
// by the normal rules, so a malformed one such as `tru` reports its own syntax error instead. For
// a container only the opening bracket is consumed.
void Reader::invalid_type(std::string_view expected) {
  const char c = peek();
  std::string found;
  std::string scratch;
  switch (c) {
    case '"':
      // peek() has already seen the quote, so string() cannot call back into invalid_type.
      found = "string " + text::debug_quoted(string(scratch));
      break;
    case 't':
      literal("true");
      found = "boolean `true`";
      break;
    case 'f':
      literal("false");
      found = "boolean `false`";
      break;
    case 'n':
      literal("null");
      found = "null";
      break;
    case '[':
      ++p_;
      found = "sequence";
      break;
    case '{':
      ++p_;
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        found = number().describe();
      } else {
        expected_value();
      }
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::boolean() {
  switch (peek()) {
    case 't':
      literal("true");
      return true;
    case 'f':
      literal("false");
      return false;
    default:
      invalid_type("a boolean");
  }
}

// Leaves a value that does not start with 'n' unread, so the caller can go on to read it as
// something else.
bool Reader::null() {
  if (peek() != 'n') return false;
  literal("null");
  return true;
}

// Keeps two failures apart: an integer outside the range, such as 9223372036854775808, is an
// "invalid value", while anything that is not an integer is an "invalid type". A number with a
// fraction or exponent counts as floating point even when it is whole, so 1.0 is refused.
int64_t Reader::i64(std::string_view expected) {
  const char c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(expected);
  const Number n = number();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u > static_cast<uint64_t>(INT64_MAX)) {
        fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
      }
      return static_cast<int64_t>(n.u);
    case Number::Kind::Negative:
      return n.i;
    case Number::Kind::BigInteger:
      fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
    case Number::Kind::Float:
      break;
  }
  fail("invalid type: " + n.describe() + ", expected " + std::string(expected));
}

// Takes the full unsigned range. A negative integer such as -5 is an invalid value, not an invalid
// type.
uint64_t Reader::u64(std::string_view expected) {
  const char c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(expected);
  const Number n = number();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return n.u;
    case Number::Kind::Negative:
      if (n.i == 0) return 0;  // "-0" is the integer zero
      fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
    case Number::Kind::BigInteger:
      fail("invalid value: " + n.describe() + ", expected " + std::string(expected));
    case Number::Kind::Float:
      break;
  }
  fail("invalid type: " + n.describe() + ", expected " + std::string(expected));
}

// Checks the multi-byte UTF-8 sequence whose lead byte is at `q`; returns the byte after it.
const char* Reader::utf8_sequence(const char* q) {
  // The step is given all the input that is left, not just the string, so CutShort means that the
  // input itself ended inside the sequence.
  const text::Utf8Step step =
      text::utf8_step(std::string_view(q, static_cast<size_t>(end_ - q)), 0);
  switch (step.kind) {
    case text::Utf8Step::Kind::Valid:
      return q + step.length;
    case text::Utf8Step::Kind::BadLead:
      fail_at(q + 1, "invalid unicode code point");
    case text::Utf8Step::Kind::BadContinuation:
      fail_at(q + step.length + 1, "invalid unicode code point");
    case text::Utf8Step::Kind::CutShort:
      fail_at(end_, "EOF while parsing a string");
  }
  // Reached only for a kind outside the four cases above.
  fail_at(q + 1, "invalid unicode code point");
}

// The returned view points into the input when the string has no escapes and into `scratch`
// otherwise. It therefore holds only as long as both do, and reading another string with the same
// scratch can overwrite it.
std::string_view Reader::string(std::string& scratch, std::string_view expected) {
  if (peek() != '"') invalid_type(expected);
  // Fast path: no escapes; the text is a view into the input.
  const char* start = p_ + 1;
  const char* q = start;
  while (q < end_) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      p_ = q + 1;
      return {start, static_cast<size_t>(q - start)};
    }
    // The cursor has not moved yet, so the slow path can start over from the first character; it
    // also raises the error for a control character or for a missing closing quote.
    if (c == '\\' || c < 0x20) break;
    q = c < 0x80 ? q + 1 : utf8_sequence(q);
  }
  // Slow path: escapes and control characters.
  scratch.clear();
  p_ = start;
  while (true) {
    const char* run = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
      const auto c = static_cast<unsigned char>(*p_);
      if (c < 0x20) fail_next(std::string(kControlInString));
      p_ = c < 0x80 ? p_ + 1 : utf8_sequence(p_);
    }
    // Copies the run since the last escape in one go; its bytes have been checked above.
    scratch.append(run, p_);
    if (p_ >= end_) fail("EOF while parsing a string");
    if (*p_ == '"') {
      ++p_;
      return scratch;
    }
    // An escape.
    ++p_;
    if (p_ >= end_) fail("EOF while parsing a string");
    const char e = *p_++;
    switch (e) {
      case '"':
        scratch += '"';
        break;
      case '\\':
        scratch += '\\';
        break;
      case '/':
        scratch += '/';
        break;
      case 'b':
        scratch += '\b';
        break;
      case 'f':
        scratch += '\f';
        break;
      case 'n':
        scratch += '\n';
        break;
      case 'r':
        scratch += '\r';
        break;
      case 't':
        scratch += '\t';
        break;
      case 'u': {
        // Reads exactly four hex digits, shifting the value by one digit each time: "00e9" goes 0,
        // 0, 14, 233.
        auto hex4 = [&] {
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (p_ >= end_) fail("EOF while parsing a string");
            const int h = hex_value(*p_);
            if (h < 0) fail_next("invalid escape");
            ++p_;
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return v;
        };
        uint32_t cp = hex4();
        // A trailing surrogate has meaning only after a leading one, so it cannot come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ + 1 >= end_) fail_at(end_, "EOF while parsing a string");
          if (*p_ != '\\' || p_[1] != 'u') fail("lone leading surrogate in hex escape");
          p_ += 2;
          const uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          // Each surrogate carries 10 bits of the code point above 0x10000. For D83D DE00 that is
          // 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(scratch, cp);
        break;
      }
      default:
        fail("invalid escape");
    }
  }
}

// Steps over the bracket without checking it, so the caller must have peeked at it. Exactly
// kMaxDepth open containers are allowed; each successful open needs a close() later.
void Reader::open_object() {
  ++p_;
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

void Reader::open_array() {
  ++p_;
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

// `first` must be true before the first call for an object. On true the cursor is just past the
// colon, ready for the value; on false the '}' is consumed but the depth is not yet lowered. `key`
// may point into `scratch`, so use it before reading another string there.
bool Reader::next_member(std::string_view& key, std::string& scratch, bool& first) {
  char c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      ++p_;
      return false;
    }
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == '}') fail_next("trailing comma");
  } else if (c == '}') {
    ++p_;
    return false;
  } else if (at_end()) {
    fail("EOF while parsing an object");
  } else {
    fail_next("expected `,` or `}`");
  }
  if (c != '"') {
    if (at_end()) fail("EOF while parsing an object");
    fail_next("key must be a string");
  }
  key = string(scratch);
  c = peek();
  if (c != ':') {
    if (at_end()) fail("EOF while parsing an object");
    fail_next("expected `:`");
  }
  ++p_;
  return true;
}

// Works like next_member, except that on true the cursor stands on the element itself. On false
// the ']' is consumed and the caller still has to call close().
bool Reader::next_element(bool& first) {
  char c = peek();
  if (first) {
    first = false;
    if (c == ']') {
      ++p_;
      return false;
    }
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == ']') fail_next("trailing comma");
  } else if (c == ']') {
    ++p_;
    return false;
  } else if (at_end()) {
    fail("EOF while parsing a list");
  } else {
    fail_next("expected `,` or `]`");
  }
  if (at_end()) fail("EOF while parsing a list");
  return true;
}

// Alternates between two steps: read the start of a value, then, once a value is complete, move on
// or close containers until the depth is back at its starting point. Skipped text still has to be
// well formed, strings and UTF-8 included.
void Reader::skip_value() {
  // Iterative, so that skipping never recurses: one bit per open container (set: object).
  std::bitset<kMaxDepth + 1> is_object;
  const int base = depth_;
  std::string scratch;
  while (true) {
    // A value starts here.
    const char c = peek();
    bool opened = false;
    switch (c) {
      case '"':
        (void)string(scratch);
        break;
      case 't':
        literal("true");
        break;
      case 'f':
        literal("false");
        break;
      case 'n':
        literal("null");
        break;
      case '{':
      case '[': {
        open_object();  // same bookkeeping for both brackets
        const bool object = c == '{';
        // open_object has already raised depth_, so the outermost skipped container uses bit 1.
        is_object[static_cast<size_t>(depth_ - base)] = object;
        const char next = peek();
        if (next == (object ? '}' : ']')) {
          ++p_;
          close();
          // An empty container is already a complete value, so `opened` stays false.
          break;
        }
        if (object) {
          bool first = true;
          std::string_view key;
          // The closing brace was ruled out above, so this either reads the first key or throws,
          // and the result needs no check. An array needs no such step, as its first element
          // starts at the cursor.
          next_member(key, scratch, first);
        } else if (at_end()) {
          fail("EOF while parsing a list");
        }
        opened = true;
        break;
      }
      default:
        if (c == '-' || is_digit(c)) {
          (void)number(false);
        } else {
          expected_value();
        }
    }
    if (opened) continue;
    // After a value: close containers or move to the next member or element.
    while (true) {
      if (depth_ == base) return;
      const bool object = is_object[static_cast<size_t>(depth_ - base)];
      // The container has had at least one value by now, so a comma or the closing bracket must
      // follow.
      bool first = false;
      if (object) {
        std::string_view key;
        if (next_member(key, scratch, first)) break;
      } else {
        if (next_element(first)) break;
      }
      // The closed container is itself a finished value of its parent, so the loop goes round
      // again: after `[[1]]` reads the 1, it closes twice.
      close();
    }
  }
}

// To be called after the top-level value: `1 2` is refused at the 2.
void Reader::finish() {
  if (peek(), !at_end()) fail_next("trailing characters");
}

// ---------------------------------------------------------------------------------------------

void Writer::integer(int64_t v) {
  value_prefix();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(uint64_t v) {
  value_prefix();
  out_ += std::to_string(v);
}

// Runs before a value is written. After key() the comma and line break are already out, so only
// the flag is cleared; otherwise the value is an array element or the top-level value.
void Writer::value_prefix() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  member_prefix();
}

// Writes a comma before each member but the first, and nothing at the top level, where no
// container is open. Indentation is two spaces per open container, so a member two levels deep
// gets four.
void Writer::member_prefix() {
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == Style::Indented) {
    out_ += '\n';
    out_.append(2 * has_members_.size(), ' ');
  }
}

// The prefix must come before the push, because the comma belongs to the enclosing container.
void Writer::begin_object() {
  value_prefix();
  out_ += '{';
  has_members_.push_back(false);
}

void Writer::key(std::string_view k) {
  member_prefix();
  quote(k);
  out_ += style_ == Style::Indented ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  close('}');
}

void Writer::begin_array() {
  value_prefix();
  out_ += '[';
  has_members_.push_back(false);
}

void Writer::end_array() {
  close(']');
}

// Needs an open container. The flag is popped first, so that the bracket lines up with the
// container's own level and not its members; an empty container stays on one line as `{}`.
void Writer::close(char bracket) {
  const bool had = has_members_.back();
  has_members_.pop_back();
  if (had && style_ == Style::Indented) {
    out_ += '\n';
    out_.append(2 * has_members_.size(), ' ');
  }
  out_ += bracket;
}

// Copies stretches that need no escape in one piece; `run` is the first byte not yet written. For
// a"b the quote at index 1 flushes `a`, writes the escape and sets run to 2, and the last append
// adds `b`.
void Writer::quote(std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  size_t run = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    // Without the cast, bytes of multi-byte UTF-8 could be negative and count as control
    // characters; this way they are copied unchanged.
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xf];
    }
  }
  out_.append(v.data() + run, v.size() - run);
  out_ += '"';
}

}  // namespace kq_core::wire
