/*
 * Tests conversion between instants and local civil time, with fixed offsets and with the zone
 * named by the TZ variable, plus arithmetic on whole seconds. TZ belongs to the whole process, so
 * the tests that depend on it hold a guard that sets it and restores it on leaving the scope. The
 * guard has to be created before NamedTz::system() is called and to outlive the use of the zone.
 */
#include <gtest/gtest.h>
#include <kq_core/env.h>
#include <kq_core/saturating.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kq_core::env {
namespace {

Instant at(const char* text) {
  return Instant::parse(text).value();
}
// Dereferences without a check, so callers must pass a date that exists.
CivilDate date(int y, int m, int d) {
  return *CivilDate::from_ymd(y, m, d);
}

// Sets TZ for one scope and puts the previous value back (unset when it was unset).
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    // Copies the text, because the pointer from getenv may no longer be valid after setenv. An
    // empty optional means TZ was unset, which differs from being set to an empty string.
    if (const char* old = std::getenv("TZ")) old_ = old;
    if (value == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", value, 1);
    }
    // Makes the C library take up the changed variable.
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore TZ a second time, possibly in the middle of another scope.
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(FixedTz, ConvertsBothWays) {
  const FixedTz plus_two(7200);
  // Offsets count seconds east of UTC and are subtracted on the way to UTC: midnight minus two
  // hours is 22:00 on the day before.
  EXPECT_EQ(plus_two.to_utc({date(2024, 6, 1), 0, 0, 0, 0}), at("2024-05-31T22:00:00Z"));
  EXPECT_EQ(plus_two.start_of_day(date(2024, 6, 1)), at("2024-05-31T22:00:00Z"));
  EXPECT_EQ(plus_two.to_local(at("2024-05-31T22:00:00.5Z")),
            (CivilDateTime{date(2024, 6, 1), 0, 0, 0, 500'000'000}));
  const FixedTz minus_five(-5 * 3600);
  EXPECT_EQ(minus_five.local_date(at("2024-01-01T04:59:59Z")), date(2023, 12, 31));
  EXPECT_EQ(minus_five.local_date(at("2024-01-01T05:00:00Z")), date(2024, 1, 1));
  // The time is cut to the minute, not rounded: 23:59:59.999 local must not become 00:00.
  EXPECT_EQ(FixedTz(3600).format_hm(at("2024-03-01T22:59:59.999Z")), "23:59");
  EXPECT_EQ(FixedTz(3600).format_hm(at("2024-03-01T23:00:00Z")), "00:00");
  EXPECT_EQ(FixedTz(0).format_hm(at("2024-03-01T07:05:00Z")), "07:05");
}

TEST(FixedTz, ClampsAtTheEndsOfTheInstantRange) {
  const FixedTz east(14 * 3600);
  const FixedTz west(-14 * 3600);
  // Midnight less 14 hours would fall in year -10000, and 23:00 plus 14 hours in the next row in
  // year 10000, so both stop at the nearest limit.
  EXPECT_EQ(east.to_utc({date(-9999, 1, 1), 0, 0, 0, 0}), kMinInstant);
  EXPECT_EQ(west.to_utc({date(9999, 12, 31), 23, 0, 0, 0}), kMaxInstant);
  EXPECT_EQ(east.to_local(kMaxInstant),
            (CivilDateTime{date(9999, 12, 31), 23, 59, 59, 999'999'999}));
  EXPECT_EQ(west.to_local(kMinInstant), (CivilDateTime{date(-9999, 1, 1), 0, 0, 0, 0}));
  // These instants lie far outside the calendar range, and the shift must neither overflow nor
  // leave it.
  EXPECT_EQ(east.to_local(Instant::from_unix(kI64Max)).date, date(9999, 12, 31));
  EXPECT_EQ(east.to_local(Instant::from_unix(kI64Min)).date, date(-9999, 1, 1));
  EXPECT_EQ(kMinInstant, at("-009999-01-01T00:00:00Z"));
  EXPECT_EQ(kMaxInstant, at("9999-12-31T23:59:59.999999999Z"));
}

TEST(Instants, WholeSecondsTruncateTowardZeroAndSaturate) {
  // The gap is 0.2 s, although the second fields differ by one.
  EXPECT_EQ(whole_seconds_between(at("2024-01-01T10:00:00.900Z"), at("2024-01-01T10:00:01.100Z")),
            0);
  EXPECT_EQ(whole_seconds_between(at("2024-01-01T10:00:00.100Z"), at("2024-01-01T10:00:01.100Z")),
            1);
  // The gap is -0.9 s, which rounding down would turn into -1; likewise -89.9 s below gives -89.
  EXPECT_EQ(whole_seconds_between(at("2024-01-01T10:00:01.100Z"), at("2024-01-01T10:00:00.200Z")),
            0);
  EXPECT_EQ(whole_seconds_between(at("2024-01-01T10:01:30.500Z"), at("2024-01-01T10:00:00.600Z")),
            -89);
  // The true difference is 2 to the power 64 minus 1, so it is capped. add_seconds returns nothing
  // instead when its sum is out of range.
  EXPECT_EQ(whole_seconds_between(Instant::from_unix(kI64Min), Instant::from_unix(kI64Max)),
            kI64Max);
  EXPECT_EQ(whole_seconds_between(Instant::from_unix(kI64Max), Instant::from_unix(kI64Min)),
            kI64Min);
  EXPECT_EQ(add_seconds(at("2024-01-01T00:00:00Z"), 90), at("2024-01-01T00:01:30Z"));
  EXPECT_EQ(add_seconds(kMaxInstant, 1), std::nullopt);
  EXPECT_EQ(add_seconds(Instant::from_unix(kI64Max), 1), std::nullopt);
}

TEST(NamedTz, FollowsTheProcessZoneInEveryForm) {
  // Rows one second apart straddle the Berlin changes: 01:59 jumps to 03:00 in March, and 02:59
  // falls back to 02:00 in October. In the rule strings the sign is reversed, so CET-1 is one hour
  // east and <+0530>-5:30 gives 19800 seconds. An unknown name behaves like UTC.
  const struct {
    const char* tz;
    const char* instant;
    int32_t offset;
    const char* hm;
  } cases[] = {
      {"Europe/Berlin", "2024-01-15T12:00:00Z", 3600, "13:00"},
      {"Europe/Berlin", "2024-07-15T12:00:00Z", 7200, "14:00"},
      {"Europe/Berlin", "2024-03-31T00:59:59Z", 3600, "01:59"},
      {"Europe/Berlin", "2024-03-31T01:00:00Z", 7200, "03:00"},
      {"Europe/Berlin", "2024-10-27T00:59:59Z", 7200, "02:59"},
      {"Europe/Berlin", "2024-10-27T01:00:00Z", 3600, "02:00"},
      {":Europe/Berlin", "2024-07-15T12:00:00Z", 7200, "14:00"},
      {":/usr/share/zoneinfo/Europe/Berlin", "2024-01-15T12:00:00Z", 3600, "13:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-01-15T12:00:00Z", 3600, "13:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-15T12:00:00Z", 7200, "14:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T01:00:00Z", 7200, "03:00"},
      {"<+0530>-5:30", "2024-07-15T12:00:00Z", 19800, "17:30"},
      {"UTC", "2024-07-15T12:00:00Z", 0, "12:00"},
      {"Nowhere/Unknown", "2024-07-15T12:00:00Z", 0, "12:00"},
      {"America/New_York", "2024-07-15T12:00:00Z", -4 * 3600, "08:00"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    const NamedTz zone = NamedTz::system();
    EXPECT_EQ(zone.offset_at(at(c.instant)), c.offset) << c.tz << " " << c.instant;
    EXPECT_EQ(zone.format_hm(at(c.instant)), c.hm) << c.tz << " " << c.instant;
  }
}

TEST(NamedTz, AZoneFileNamedByPathIsReadAsTheSystemZoneIs) {
  // /etc/localtime is such a file, but its zone is the host's: a known zone is named instead.
  ScopedTz file(":/usr/share/zoneinfo/Asia/Tokyo");
  EXPECT_EQ(NamedTz::system().offset_at(at("2024-07-15T12:00:00Z")), 9 * 3600);
  EXPECT_EQ(NamedTz::system().format_hm(at("2024-07-15T12:00:00Z")), "21:00");
}

TEST(NamedTz, LocalTimesInGapsAndOverlapsPickAnOffset) {
  ScopedTz tz("Europe/Berlin");
  const NamedTz zone = NamedTz::system();
  // 02:30 does not exist on 31 March: the winter offset moves it past the gap.
  EXPECT_EQ(zone.to_utc({date(2024, 3, 31), 2, 30, 0, 0}), at("2024-03-31T01:30:00Z"));
  // 02:30 occurs twice on 27 October: the earlier one.
  EXPECT_EQ(zone.to_utc({date(2024, 10, 27), 2, 30, 0, 0}), at("2024-10-27T00:30:00Z"));
  // The clocks change after this midnight, so it still has the winter offset. The next midnight
  // has the summer one, which makes this day 23 hours long.
  EXPECT_EQ(zone.start_of_day(date(2024, 3, 31)), at("2024-03-30T23:00:00Z"));
  EXPECT_EQ(zone.start_of_day(date(2024, 4, 1)), at("2024-03-31T22:00:00Z"));
  EXPECT_EQ(zone.local_date(at("2024-10-26T22:30:00Z")), date(2024, 10, 27));
}

TEST(NamedTz, FixedOffsetsAndUtcIgnoreTheProcessZone) {
  // Berlin would give 7200 in July, so a leak from the process zone would show.
  ScopedTz tz("Europe/Berlin");
  EXPECT_EQ(NamedTz::utc().offset_at(at("2024-07-15T12:00:00Z")), 0);
  EXPECT_EQ(NamedTz::fixed(-3600).offset_at(at("2024-07-15T12:00:00Z")), -3600);
  EXPECT_EQ(NamedTz::fixed(-3600).to_utc({date(2024, 7, 15), 0, 0, 0, 0}),
            at("2024-07-15T01:00:00Z"));
}

}  // namespace
}  // namespace kq_core::env
