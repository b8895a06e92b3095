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

// Decodes the UTF-8 code point at `pos`; advances `pos`. Invalid sequences yield U+FFFD and
// advance by one byte.
char32_t decode_utf8(std::string_view text, size_t& pos);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// A text as diagnostic forms show it: in double quotes; the quote, the backslash, \n, \r, \t
// and NUL escaped, other C0 and C1 controls and DEL as \u{..}.
std::string debug_quoted(std::string_view text);

}  // namespace kq_core::text
