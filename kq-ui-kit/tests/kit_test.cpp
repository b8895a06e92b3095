/*
 * Checks the kit's time texts, its running-seconds calculation and the language a component falls
 * back to. The first two tests walk tables of inputs and expected results through plain functions,
 * with rows at both ends of the int64_t range. The last renders a button through the harness and
 * looks for the translated title in its markup.
 */
#include <gtest/gtest.h>
#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/kit.h>

#include <cstdint>
#include <limits>

#include "harness.h"

namespace kq_ui_kit {
namespace {

using kq_core::Minutes;
using kq_core::Seconds;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(DurationTexts, EveryValuePrintsWithItsSign) {
  struct Case {
    int64_t value;
    std::string_view minutes, seconds, balance;
  };
  // Each count is read as minutes by two functions and as seconds by one, so 3725 gives 62:05 and
  // 1:02:05. Only the balance marks zero and positive values with a sign.
  const Case cases[] = {
      {0, "0:00", "0:00:00", "\u00B10:00"},
      {1, "0:01", "0:00:01", "+0:01"},
      {-1, "-0:01", "-0:00:01", "-0:01"},
      {59, "0:59", "0:00:59", "+0:59"},
      {60, "1:00", "0:01:00", "+1:00"},
      {-61, "-1:01", "-0:01:01", "-1:01"},
      {-90, "-1:30", "-0:01:30", "-1:30"},
      {3600, "60:00", "1:00:00", "+60:00"},
      {3725, "62:05", "1:02:05", "+62:05"},
      {6000, "100:00", "1:40:00", "+100:00"},
      // The smallest value has no signed magnitude.
      {kMin, "-153722867280912930:08", "-2562047788015215:30:08", "-153722867280912930:08"},
      {kMax, "153722867280912930:07", "2562047788015215:30:07", "+153722867280912930:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minutes_text(Minutes{c.value}), c.minutes) << c.value;
    EXPECT_EQ(seconds_text(Seconds{c.value}), c.seconds) << c.value;
    EXPECT_EQ(balance_text(Minutes{c.value}), c.balance) << c.value;
  }
}

TEST(RunningSeconds, WholeSecondsFromStartToNowNeverBelowZero) {
  using kq_core::Instant;
  struct Case {
    Instant started, now;
    int64_t expected;
  };
  // From 100.9 s to 102.1 s is 1.2 s and counts 1, although the second fields differ by 2. The
  // last row's difference exceeds int64_t, so kMax is expected.
  const Case cases[] = {
      {Instant::from_unix(100), Instant::from_unix(100), 0},
      {Instant::from_unix(100), Instant::from_unix(99, 999'999'999), 0},
      {Instant::from_unix(100, 900'000'000), Instant::from_unix(101, 899'999'999), 0},
      {Instant::from_unix(100, 900'000'000), Instant::from_unix(102, 100'000'000), 1},
      {Instant::from_unix(kMin), Instant::from_unix(kMax), kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::running_seconds(c.started, c.now).count, c.expected) << c.now;
  }
}

TEST(UseLang, TheNearestLanguageOrEnglishWithoutOne) {
  const buttons::BookButtonProps props{false, "kq", {}};
  // With nullopt the harness provides no language at all, so this title comes from the fallback
  // and not from the harness's English default.
  testing::Harness english(std::nullopt);
  EXPECT_NE(english.render(buttons::BookButton, props).find("title=\"Book time\""),
            std::string::npos);
  testing::Harness german(kq_i18n::Lang::De);
  EXPECT_NE(german.render(buttons::BookButton, props).find("title=\"Zeit buchen\""),
            std::string::npos);
}

}  // namespace
}  // namespace kq_ui_kit
