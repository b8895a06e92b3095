/*
 * Checks that a version text yields three unsigned numbers or nothing, and that versions are
 * ordered by number.
 */
#include <gtest/gtest.h>
#include <kq_core/version.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kq_core::version::Version;

TEST(Version, ParsesThreeUnsignedDecimals) {
  struct Case {
    std::string input;
    std::optional<Version> expected;
  };
  // Surrounding whitespace goes first, including the no-break space C2 A0, then at most one
  // lowercase v. Each part may have leading zeros or a plus sign but not inner spaces. UINT64_MAX
  // is accepted, and one more gives nullopt instead of wrapping.
  const std::vector<Case> cases = {
      {"1.2.3", Version{1, 2, 3}},
      {"v1.2.3", Version{1, 2, 3}},
      {" \t1.2.3\xC2\xA0", Version{1, 2, 3}},
      {" v1.2.3 ", Version{1, 2, 3}},
      {"01.02.03", Version{1, 2, 3}},
      {"+1.+2.+3", Version{1, 2, 3}},
      {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
      {"V1.2.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-rc1", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Version::parse(c.input), c.expected) << c.input;
}

TEST(Version, OrdersByMajorMinorPatchNumerically) {
  // Compared as text, "1.10.0" would sort below "1.9.9".
  EXPECT_GT(Version::parse("1.10.0"), Version::parse("1.9.9"));
  EXPECT_GT((Version{2, 0, 0}), (Version{1, 99, 99}));
  EXPECT_LT((Version{1, 2, 3}), (Version{1, 2, 4}));
  EXPECT_EQ(Version::parse("v1.2.3"), Version::parse("01.2.3"));
}

}  // namespace
