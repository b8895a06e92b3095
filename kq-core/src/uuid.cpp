/*
 * Reads UUID text in four layouts and writes the hyphenated lower-case one. Uuid::parse picks the
 * layout by byte length alone: 32 plain, 36 hyphenated, 38 in braces, 45 with the urn:uuid:
 * prefix; the last two are stripped and handed to parse_hyphenated. Failures come back as a
 * message, where the offset passed along turns positions in the stripped text into positions in
 * the caller's.
 */
#include <kq_core/text.h>
#include <kq_core/uuid.h>

#include <array>
#include <string>

namespace kq_core {

namespace {

constexpr std::string_view kPrefix = "UUID parsing failed: ";

// Built at compile time; -1 marks bytes that are not hex digits, which the callers detect as a
// negative value.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return table;
}();

int hex_value(char c) {
  return kHexValues[static_cast<unsigned char>(c)];
}

Err<std::string> fail(const std::string& why) {
  return Err{std::string(kPrefix) + why};
}

// `offset` is where `text` starts within what the caller passed, for the reported positions.
// The character is named whole, so that the message stays valid UTF-8.
Err<std::string> bad_char(std::string_view text, size_t index, size_t offset) {
  // The parameter text does not hide the namespace here, as a name before :: is not looked up
  // among variables.
  const text::Utf8Step step = text::utf8_step(text, index);
  const std::string found = step.kind == text::Utf8Step::Kind::Valid
                                ? std::string(text.substr(index, step.length))
                                : std::string("\xEF\xBF\xBD");
  // Positions count from 1: a bad character at index 0 inside braces has offset 1 and is reported
  // at 2.
  return fail(
      "invalid character: expected an optional prefix of `urn:uuid:` followed by "
      "[0-9a-fA-F-], found `" +
      found + "` at " + std::to_string(offset + index + 1));
}

// text must hold at least 32 characters; Uuid::parse and parse_hyphenated see to that.
Result<Uuid, std::string> parse_simple(std::string_view text, size_t offset) {
  Uuid::Bytes bytes{};
  for (size_t i = 0; i < 32; ++i) {
    const int v = hex_value(text[i]);
    if (v < 0) return bad_char(text, i, offset);
    // Even positions fill the high half of a byte and odd ones the low: "a7" gives 0xA0 | 7 =
    // 0xA7.
    bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | (i % 2 == 0 ? v << 4 : v));
  }
  return Uuid(bytes);
}

Result<Uuid, std::string> parse_hyphenated(std::string_view text, size_t offset) {
  // Fast path for the well-formed text; the checks below only run to explain a failure.
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
      text[23] == '-') {
    Uuid::Bytes bytes{};
    size_t nibble = 0;
    bool ok = true;
    for (size_t i = 0; i < 36 && ok; ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) continue;
      const int v = hex_value(text[i]);
      ok = v >= 0;
      // A bad digit puts garbage in bytes, but ok then ends the loop and the array is dropped.
      bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
      ++nibble;
    }
    if (ok) return Uuid(bytes);
  }
  constexpr size_t kLengths[] = {8, 4, 4, 4, 12};
  // Group structure first, as it says more than a misplaced character.
  size_t groups = 1;
  for (char c : text) groups += c == '-' ? 1 : 0;
  if (groups != 5) return fail("invalid group count: expected 5, found " + std::to_string(groups));
  std::string digits;
  size_t start = 0;
  for (size_t g = 0; g < 5; ++g) {
    // Five groups mean four hyphens, so find succeeds for the first four groups.
    const size_t end = g < 4 ? text.find('-', start) : text.size();
    if (end - start != kLengths[g]) {
      return fail("invalid group length in group " + std::to_string(g) + ": expected " +
                  std::to_string(kLengths[g]) + ", found " + std::to_string(end - start));
    }
    for (size_t i = start; i < end; ++i) {
      if (hex_value(text[i]) < 0) return bad_char(text, i, offset);
    }
    digits.append(text.substr(start, end - start));
    start = end + 1;
  }
  return parse_simple(digits, offset);
}

}  // namespace

Result<Uuid, std::string> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_simple(text, 0);
    case 36:
      return parse_hyphenated(text, 0);
    case 38:
      if (text.front() != '{') return bad_char(text, 0, 0);
      if (text.back() != '}') return bad_char(text, 37, 0);
      return parse_hyphenated(text.substr(1, 36), 1);
    case 45:
      if (text.substr(0, 9) != "urn:uuid:") {
        // The prefix is compared with its case; the loop finds the first differing character for
        // the message.
        for (size_t i = 0; i < 9; ++i) {
          if (text[i] != "urn:uuid:"[i]) return bad_char(text, i, 0);
        }
      }
      return parse_hyphenated(text.substr(9), 9);
    default:
      return fail("invalid length: expected length 32 for simple format, found " +
                  std::to_string(text.size()));
  }
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, and 32 digits plus 4
    // hyphens make the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes_[i] >> 4];
    out += kHex[bytes_[i] & 0xf];
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Uuid& uuid) {
  return out << uuid.to_string();
}

}  // namespace kq_core
