#include <gtest/gtest.h>
#include <kq_core/format.h>
#include <kq_core/saturating.h>

namespace kq_core::format {
namespace {

TEST(Format, HoursAndMinutes) {
  const struct {
    int64_t minutes;
    const char* plain;
    const char* signed_text;
  } cases[] = {
      {0, "0:00", "\u00b10:00"},
      {1, "0:01", "+0:01"},
      {-1, "-0:01", "-0:01"},
      {5, "0:05", "+0:05"},
      {59, "0:59", "+0:59"},
      {-59, "-0:59", "-0:59"},
      {60, "1:00", "+1:00"},
      {90, "1:30", "+1:30"},
      {-75, "-1:15", "-1:15"},
      {6000, "100:00", "+100:00"},
      {kI64Max, "153722867280912930:07", "+153722867280912930:07"},
      {kI64Min, "-153722867280912930:08", "-153722867280912930:08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_hhmm(Minutes{c.minutes}), c.plain) << c.minutes;
    EXPECT_EQ(format_signed_hhmm(Minutes{c.minutes}), c.signed_text) << c.minutes;
  }
}

TEST(Format, HoursMinutesAndSeconds) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},
      {59, "0:00:59"},
      {3723, "1:02:03"},
      {-3723, "-1:02:03"},
      {360000, "100:00:00"},
      {kI64Max, "2562047788015215:30:07"},
      {kI64Min, "-2562047788015215:30:08"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_hhmmss(Seconds{c.seconds}), c.text) << c.seconds;
}

}  // namespace
}  // namespace kq_core::format
