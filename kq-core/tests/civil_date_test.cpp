/*
 * Checks which year, month and day triples form a date, how day counts map to dates and back, and
 * how dates print and order. Results outside years -9999 to 9999 come back empty rather than
 * clamped, so the tests compare optionals or dereference ones known to hold a date.
 */
#include <gtest/gtest.h>
#include <kq_core/civil_date.h>

#include <chrono>

namespace kq_core {
namespace {

TEST(CivilDate, AcceptsOnlyDaysThatExist) {
  struct Case {
    int64_t year, month, day;
    bool exists;
  };
  // Year 0 exists and the Gregorian leap rule runs on below it: 0 and -4 are leap years, -1 is
  // not. 1900 fails as a century, while 2000 passes because 400 divides it.
  const Case cases[] = {
      {2026, 12, 26, true}, {2024, 2, 29, true},     {2000, 2, 29, true}, {1900, 2, 29, false},
      {2026, 2, 29, false}, {2026, 4, 31, false},    {2026, 1, 31, true}, {2026, 0, 1, false},
      {2026, 13, 1, false}, {2026, 1, 0, false},     {-9999, 1, 1, true}, {9999, 12, 31, true},
      {10000, 1, 1, false}, {-10000, 12, 31, false}, {0, 2, 29, true},    {-4, 2, 29, true},
      {-1, 2, 29, false},
  };
  for (const Case& c : cases) {
    const auto date = CivilDate::from_ymd(c.year, c.month, c.day);
    EXPECT_EQ(date.has_value(), c.exists) << c.year << "-" << c.month << "-" << c.day;
    if (date) {
      EXPECT_EQ(date->year(), c.year);
      EXPECT_EQ(date->month(), c.month);
      EXPECT_EQ(date->day(), c.day);
    }
  }
}

TEST(CivilDate, DayCountsAgreeWithTheStandardCalendar) {
  // Every 97th day across the whole range, compared with std::chrono's own arithmetic.
  const int64_t first = CivilDate::from_ymd(-9999, 1, 1)->days();
  const int64_t last = CivilDate::from_ymd(9999, 12, 31)->days();
  for (int64_t days = first; days <= last; days += 97) {
    const auto date = CivilDate::from_days(days);
    ASSERT_TRUE(date) << days;
    EXPECT_EQ(date->days(), days);
    const std::chrono::sys_days expected{std::chrono::days{days}};
    EXPECT_EQ(date->to_chrono(), std::chrono::year_month_day{expected}) << *date;
    EXPECT_EQ(CivilDate::from_chrono(date->to_chrono()), date);
  }
  EXPECT_FALSE(CivilDate::from_days(first - 1));
  EXPECT_FALSE(CivilDate::from_days(last + 1));
  // Day 0 is 1970-01-01, since the loop above ties the count to sys_days.
  EXPECT_EQ(CivilDate{}.days(), 0);
}

TEST(CivilDate, AddsDaysWithinTheRangeOnly) {
  const CivilDate day = *CivilDate::from_ymd(2024, 2, 28);
  EXPECT_EQ(day.plus_days(1), CivilDate::from_ymd(2024, 2, 29));
  EXPECT_EQ(day.plus_days(2), CivilDate::from_ymd(2024, 3, 1));
  // 28 days back from 28 February is 31 January, and 31 more make 59 and reach 31 December.
  EXPECT_EQ(day.plus_days(-59), CivilDate::from_ymd(2023, 12, 31));
  // The start is day 19781, so this sum does not fit in 64 bits and must be refused without
  // overflowing.
  EXPECT_FALSE(day.plus_days(INT64_MAX));
  EXPECT_FALSE(day.plus_days(INT64_MIN));
  EXPECT_FALSE(CivilDate::from_ymd(9999, 12, 31)->plus_days(1));
}

TEST(CivilDate, WritesIsoText) {
  EXPECT_EQ(CivilDate::from_ymd(2026, 2, 1)->to_string(), "2026-02-01");
  EXPECT_EQ(CivilDate::from_ymd(5, 12, 9)->to_string(), "0005-12-09");
  // The sign stands outside the four padded digits.
  EXPECT_EQ(CivilDate::from_ymd(-44, 3, 15)->to_string(), "-0044-03-15");
  EXPECT_LT(*CivilDate::from_ymd(2025, 12, 31), *CivilDate::from_ymd(2026, 1, 1));
}

}  // namespace
}  // namespace kq_core
