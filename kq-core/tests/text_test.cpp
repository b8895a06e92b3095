#include <gtest/gtest.h>
#include <kq_core/result.h>
#include <kq_core/saturating.h>
#include <kq_core/text.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kq_core::text::parse_u64;
using kq_core::text::trim;

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n x \v\f", "x"},
      {"\xc2\xa0x\xc2\xa0", "x"},  // no-break space
      {"\xe3\x80\x80"
       "a b"
       "\xe2\x80\xaf",
       "a b"},                             // ideographic and narrow no-break space
      {"\xe2\x80\xa8x\xe2\x80\xa9", "x"},  // line and paragraph separators
      {"\xc2\x85x\xe1\x9a\x80", "x"},      // next line, ogham space mark
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not White_Space
      {"x\xc3\xa4", "x\xc3\xa4"},          // a trailing non-space multibyte letter
      {"\xff x \xff", "\xff x \xff"},      // invalid bytes are not space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(Text, ParseU64AcceptsPlusAndLeadingZerosWithinRange) {
  struct Case {
    std::string input;
    std::optional<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"+7", 7},
      {"0007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"000018446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // Arabic-Indic digit one
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u64(c.input), c.expected) << c.input;
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(kq_core::text::is_valid_utf8("plain \xc3\xa4 \xef\xbf\xbd \xf0\x9f\x98\x80"));
  EXPECT_FALSE(kq_core::text::is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(kq_core::text::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(kq_core::text::is_valid_utf8("\xe2\x82"));      // cut short
}

TEST(Text, LossyDecodingReplacesEachInvalidSequenceOnce) {
  using kq_core::text::to_utf8_lossy;
  EXPECT_EQ(to_utf8_lossy("Gr\xc3\xbc\xc3\x9f"
                          "e"),
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(to_utf8_lossy("a\x80z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(to_utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(to_utf8_lossy("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
  // A sequence cut short stands for one replacement, not one per byte.
  EXPECT_EQ(to_utf8_lossy("\xe2\x82z"), "\xef\xbf\xbdz");
  EXPECT_EQ(to_utf8_lossy("a\xf0\x9f\x98"), "a\xef\xbf\xbd");
  EXPECT_EQ(to_utf8_lossy("\xf4\x90\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(to_utf8_lossy("\xe0\x80\xc3\xa9"), "\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9");
}

TEST(Text, AsciiCaseIsTheOnlyCaseIgnored) {
  using namespace kq_core::text;
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("content-type", "content-typ"));
  // Only A-Z fold: "\xc3\x84" (Ä) is not "\xc3\xa4" (ä), and "@" is not "`".
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc3\x84", "\xc3\xa4"));
  EXPECT_FALSE(equals_ignoring_ascii_case("@[", "`{"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://x", "https://"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("http", "https://"));
  EXPECT_EQ(ascii_lower("Gr\xc3\x9c\xc3\x9f"
                        "E-42"),
            "gr\xc3\x9c\xc3\x9f"
            "e-42");
}

TEST(Saturating, NeverOverflows) {
  using namespace kq_core;
  EXPECT_EQ(sat_add(kI64Max, 1), kI64Max);
  EXPECT_EQ(sat_add(kI64Min, -1), kI64Min);
  EXPECT_EQ(sat_sub(kI64Min, 1), kI64Min);
  EXPECT_EQ(sat_sub(0, kI64Min), kI64Max);
  EXPECT_EQ(sat_mul(kI64Min, -1), kI64Max);
  EXPECT_EQ(sat_mul(kI64Max / 2 + 1, 2), kI64Max);
  EXPECT_EQ(sat_mul(-(kI64Max / 2) - 2, 2), kI64Min);
  EXPECT_EQ(sat_neg(kI64Min), kI64Max);
  EXPECT_EQ(sat_abs(kI64Min), kI64Max);
  EXPECT_EQ(sat_add(40, 2), 42);
}

enum class ParseError { Empty, Bad };

kq_core::Result<int, ParseError> parse_digit(std::string_view s) {
  if (s.empty()) return kq_core::Err(ParseError::Empty);
  if (s[0] < '0' || s[0] > '9') return kq_core::Err(ParseError::Bad);
  return s[0] - '0';
}

kq_core::Result<int, ParseError> sum_two(std::string_view a, std::string_view b) {
  KQ_TRY(int x, parse_digit(a));
  KQ_TRY(int y, parse_digit(b));
  return x + y;
}

TEST(Result, TryPassesTheFirstErrorUp) {
  EXPECT_EQ(sum_two("3", "4").value(), 7);
  EXPECT_EQ(sum_two("", "x").error(), ParseError::Empty);
  EXPECT_EQ(sum_two("1", "x").error(), ParseError::Bad);
  kq_core::Result<std::string, std::string> same_types = kq_core::Err(std::string("e"));
  EXPECT_FALSE(same_types.ok());
  EXPECT_EQ(same_types.error(), "e");
}

}  // namespace
