/*
 * Walks, checks and builds UTF-8 text, with small ASCII and number helpers beside it. utf8_step is
 * the core: it classifies the bytes at one position and says how many to skip, and validation,
 * lossy repair and, through decode_utf8, trimming and quoting rest on it. A malformed sequence
 * yields U+FFFD and a length of at least one, so loops over arbitrary bytes still end. The case
 * helpers change A to Z and leave other bytes alone.
 */
#include <kq_core/text.h>

namespace kq_core::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// pos must be less than text.size(), as the lead byte is read unchecked. On failure the length
// covers just the bytes accepted so far, so the offending byte is looked at again as a new lead:
// E2 82 41 gives BadContinuation with length 2, then a valid 'A'.
Utf8Step utf8_step(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {Utf8Step::Kind::Valid, lead, 1};
  size_t length = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;  // the range of the first continuation byte
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {Utf8Step::Kind::BadLead, 0xFFFD, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {Utf8Step::Kind::CutShort, 0xFFFD, i};
    const unsigned char next = byte(pos + i);
    if (next < low || next > high) return {Utf8Step::Kind::BadContinuation, 0xFFFD, i};
    code_point = (code_point << 6) | (next & 0x3F);
    // The narrowed range holds for the first continuation byte only; later ones may be anything
    // from 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return {Utf8Step::Kind::Valid, code_point, length};
}

char32_t decode_utf8(std::string_view text, size_t& pos) {
  const Utf8Step step = utf8_step(text, pos);
  pos += step.length;
  return step.code_point;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.kind != Utf8Step::Kind::Valid) return false;
    pos += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Step step = utf8_step(bytes, pos);
    if (step.kind == Utf8Step::Kind::Valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      // One replacement per failed step, so a three-byte sequence cut off after two good bytes
      // becomes a single U+FFFD.
      append_utf8(out, 0xFFFD);
    }
    pos += step.length;
  }
  return out;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        // These values are at most 0x9F, so two hex digits suffice, and the first is dropped when
        // zero: 0x0B is written as {b}, 0x85 as {85}.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          // Copies the source bytes rather than re-encoding c, so malformed sequences come through
          // unchanged.
          out.append(text, start, pos - start);
        }
    }
  }
  return out + "\"";
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    size_t pos = start;
    const char32_t c = decode_utf8(text, pos);
    // A decode that does not finish exactly at end means the tail is malformed, so trimming stops
    // there. For "a" followed by E3 80 80, start goes back to 1, U+3000 is decoded up to 4 and end
    // becomes 1.
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// Accepts one leading '+' and then decimal digits only; a lone "+" or empty text gives nullopt.
std::optional<uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // The largest accepted value is 18446744073709551615; with a last digit of 6 the addition
    // overflows and the result is nullopt.
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(ch - '0'), &value))
      return std::nullopt;
  }
  return value;
}

}  // namespace kq_core::text
