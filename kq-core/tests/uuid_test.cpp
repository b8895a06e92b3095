/*
 * Checks which texts are read as a UUID, the message for those that are not, and the JSON form.
 * The accepted spellings lead to one canonical output, lowercase with hyphens, which is also what
 * the wire encoder writes. The messages are compared in full, so the order in which the parser
 * tests length, groups and characters is fixed here as well.
 */
#include <gtest/gtest.h>
#include <kq_core/uuid.h>
#include <kq_core/wire.h>

namespace kq_core {
namespace {

TEST(Uuid, FourTextFormsReadAsTheSameValue) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const char* text :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    const auto r = Uuid::parse(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(r->to_string(), canonical);
  }
  // A default-constructed value is the nil UUID, not an indeterminate one.
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, MalformedTextsSayWhy) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Character positions start at 1: the g ends a text of 32 characters and is found at 32. Groups
  // are counted from 0, so group 3 is the fourth, here 16 digits long because a hyphen is missing.
  // In the text with an x there are only four groups, and that count is reported in place of the
  // bad character.
  const Case cases[] = {
      {"67e5504410b1426f9247bb680e5fe0c",
       "invalid length: expected length 32 for simple format, found 31"},
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"67e5504410b1426f9247bb680e5fe0cg",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `g` at 32"},
      {"67e55044-10b1-426f-9247bb680e5fe0c8-",
       "invalid group length in group 3: expected 4, found 16"},
      {"67e55044-10b1-426f-9247xbb680e5fe0c8", "invalid group count: expected 5, found 4"},
      // A character beyond ASCII is named whole (and a stray byte as U+FFFD).
      {"67e5504410b1426f9247bb680e5fe0\xC3\xBC",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `\xC3\xBC` at 31"},
      {"67e5504410b1426f9247bb680e5fe0c\xFF",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `\xEF\xBF\xBD` at 32"},
      {"67e5504410b1426f9247bb680e5fe0\xE2\x82",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `\xEF\xBF\xBD` at 31"},
      {"(67e55044-10b1-426f-9247-bb680e5fe0c8)",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `(` at 1"},
  };
  for (const Case& c : cases) {
    const auto r = Uuid::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The tables hold just the specific part; the parser puts this common prefix before it.
    EXPECT_EQ(r.error(), std::string("UUID parsing failed: ") + c.message) << c.text;
  }
}

TEST(Uuid, WireFormIsAString) {
  // Valid JSON of the wrong type gets the decoder's type message, not a UUID parsing message.
  EXPECT_EQ(wire::decode<Uuid>("7").error().message,
            "invalid type: integer `7`, expected a formatted UUID string");
  // Read from the uppercase form without hyphens, to show that encoding normalises both.
  const Uuid id = *Uuid::parse("67E5504410B1426F9247BB680E5FE0C8");
  EXPECT_EQ(wire::encode(id), R"("67e55044-10b1-426f-9247-bb680e5fe0c8")");
}

}  // namespace
}  // namespace kq_core
