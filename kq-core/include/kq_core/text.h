// Small text helpers shared by the parsers of the domain model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_core::text {

// Removes Unicode White_Space (not only ASCII) from both ends of UTF-8 text.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Whether the code point is Unicode White_Space.
bool is_white_space(char32_t code_point);

// An unsigned decimal: an optional "+", then one or more ASCII digits (leading zeros allowed),
// fitting in 64 bits. Anything else, the empty text included, is nullopt.
std::optional<uint64_t> parse_u64(std::string_view text);

// The UTF-8 sequence that starts at `pos` (which must be inside `text`).
struct Utf8Step {
  enum class Kind {
    Valid,
    BadLead,          // a byte that starts no sequence; `length` is 1
    BadContinuation,  // the byte at `pos + length` cannot continue the sequence
    CutShort,         // the text ends inside a sequence that was well-formed so far
  };
  Kind kind = Kind::Valid;
  char32_t code_point = 0;  // U+FFFD unless Valid
  // The bytes read: the whole sequence, or the longest start of one that cannot be completed
  // (at least one byte), which one U+FFFD stands for, as the Encoding Standard's decoder does.
  size_t length = 1;
};
Utf8Step utf8_step(std::string_view text, size_t pos);

// Decodes the UTF-8 code point at `pos`; advances `pos`. An invalid sequence yields one U+FFFD
// and advances past its longest invalid start (`utf8_step`).
char32_t decode_utf8(std::string_view text, size_t& pos);

// Appends the UTF-8 form of a code point (which must not be a surrogate nor above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as UTF-8, each invalid sequence replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// ASCII letter case only: other bytes (UTF-8 included) compare and stay as they are.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// A text as diagnostic forms show it: in double quotes; the quote, the backslash, \n, \r, \t
// and NUL escaped, other C0 and C1 controls and DEL as \u{..}.
std::string debug_quoted(std::string_view text);

}  // namespace kq_core::text
