/*
 * Checks how the time of entries is summed over a range of local calendar days. The helpers build
 * instants, dates and entries from short texts, and sum passes them to minutes_in_range with a
 * given now and zone. The tables cover cuts at local midnight, open, deleted and correcting
 * entries, and both ends of the calendar. Further tests bound the number of zone lookups and use a
 * real zone whose days change length. Expected values are in seconds throughout.
 */
#include <gtest/gtest.h>
#include <kq_core/timer_math.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace kq_core::timer_math {
namespace {

using entry::EntrySource;
using entry::TimeEntry;

// Takes the value without a check, so the text must be a valid instant.
Instant at(const char* text) {
  return Instant::parse(text).value();
}
// Dereferences the result directly, so the three numbers must form a real date.
CivilDate date(int y, int m, int d) {
  return *CivilDate::from_ymd(y, m, d);
}

// Passing nullopt as the end makes an open entry, which is counted up to now.
TimeEntry span(const char* start, std::optional<const char*> end,
               EntrySource source = EntrySource::Manual) {
  return TimeEntry{.id = {},
                   .kind = entry::EntryKind::WorkingTime{},
                   .source = source,
                   .start = at(start),
                   .end = end ? std::optional<Instant>(at(*end)) : std::nullopt,
                   .note = {},
                   .invoiced = false,
                   .meta = {}};
}

// The pointers refer to the elements of entries, which outlives the call. The result is in
// seconds: an hour and a half comes back as 5400.
int64_t sum(const std::vector<TimeEntry>& entries, CivilDate first, CivilDate last, Instant now,
            const env::LocalTz& zone) {
  std::vector<const TimeEntry*> refs;
  for (const TimeEntry& e : entries) refs.push_back(&e);
  return minutes_in_range(refs, first, last, now, zone);
}

TEST(MinutesInRange, CountsPerLocalDay) {
  // UTC+1, so 23:00Z is local midnight. Now is 13:00 local on the 20th.
  const env::FixedTz plus_one(3600);
  const Instant now = at("2024-06-20T12:00:00Z");
  // Open and deleted at once: if the deletion were ignored, it would run from 09:00 local to
  // midnight and add 15 hours to the 19th.
  TimeEntry deleted = span("2024-06-19T08:00:00Z", std::nullopt);
  deleted.meta.deleted_at = at("2024-06-19T09:00:00Z");
  // An entry opened at 22:00Z on the 19th starts at 23:00 local, so the 20th gets midnight to
  // 13:00, which is 13 hours. Fractions are dropped from each end before subtracting: 0.9 s to 1.1
  // s counts as 0 to 1, one second, though only 0.2 s passed. A range whose last day precedes its
  // first gives 0. At the calendar's edges the local time of UTC+1 leaves the last day, yet the
  // time still counts for it.
  const struct {
    const char* name;
    std::vector<TimeEntry> entries;
    CivilDate first, last;
    int64_t seconds;
  } cases[] = {
      // 22:30 to 01:15 local: 1:30 on the 18th, 1:15 on the 19th.
      {"across midnight, first day",
       {span("2024-06-18T21:30:00Z", "2024-06-19T00:15:00Z")},
       date(2024, 6, 18),
       date(2024, 6, 18),
       5400},
      {"across midnight, second day",
       {span("2024-06-18T21:30:00Z", "2024-06-19T00:15:00Z")},
       date(2024, 6, 19),
       date(2024, 6, 19),
       4500},
      {"across midnight, both",
       {span("2024-06-18T21:30:00Z", "2024-06-19T00:15:00Z")},
       date(2024, 6, 1),
       date(2024, 6, 30),
       9900},
      {"open entry runs until now",
       {span("2024-06-20T10:30:00Z", std::nullopt)},
       date(2024, 6, 20),
       date(2024, 6, 20),
       5400},
      {"open entry split at local midnight",
       {span("2024-06-19T22:00:00Z", std::nullopt)},
       date(2024, 6, 20),
       date(2024, 6, 20),
       13 * 3600},
      {"end before start",
       {span("2024-06-20T10:00:00Z", "2024-06-20T09:00:00Z")},
       date(2024, 6, 20),
       date(2024, 6, 20),
       0},
      {"open entry starting now",
       {span("2024-06-20T12:00:00Z", std::nullopt)},
       date(2024, 6, 20),
       date(2024, 6, 20),
       0},
      {"deleted running entry", {deleted}, date(2024, 6, 19), date(2024, 6, 19), 0},
      {"correction subtracts",
       {span("2024-06-19T08:00:00Z", "2024-06-19T11:00:00Z"),
        span("2024-06-19T12:00:00Z", "2024-06-19T13:00:00Z", EntrySource::Correction)},
       date(2024, 6, 19),
       date(2024, 6, 19),
       7200},
      {"whole seconds of each end",
       {span("2024-06-19T10:00:00.900Z", "2024-06-19T10:00:01.100Z")},
       date(2024, 6, 19),
       date(2024, 6, 19),
       1},
      {"days outside the range",
       {span("2024-06-17T08:00:00Z", "2024-06-19T20:00:00Z")},
       date(2024, 6, 18),
       date(2024, 6, 18),
       86400},
      {"empty table", {}, date(2024, 6, 1), date(2024, 6, 30), 0},
      {"empty range",
       {span("2024-06-19T08:00:00Z", "2024-06-19T09:00:00Z")},
       date(2024, 6, 20),
       date(2024, 6, 19),
       0},
      {"last representable day",
       {span("9999-12-31T20:00:00Z", "9999-12-31T23:59:59.5Z")},
       date(9999, 12, 31),
       date(9999, 12, 31),
       3 * 3600 + 59 * 60 + 59},
      {"first representable day",
       {span("-009999-01-01T00:00:00Z", "-009999-01-01T02:00:00Z")},
       date(-9999, 1, 1),
       date(-9999, 1, 1),
       2 * 3600},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, as the expected numbers alone do not identify a row.
    EXPECT_EQ(sum(c.entries, c.first, c.last, now, plus_one), c.seconds) << c.name;
  }
}

TEST(MinutesInRange, LastRepresentableDayRunsToTheEnd) {
  // UTC+1: the local last day begins at 22:59 UTC on 9999-12-30 and has no next midnight.
  const std::vector<TimeEntry> entries{span("9999-12-31T00:00:00Z", std::nullopt)};
  const Instant now = at("9999-12-31T23:00:00Z");
  // At offset 0 the day starts with the entry, so 00:00Z to 23:00Z gives 23 hours.
  EXPECT_EQ(sum(entries, date(9999, 12, 31), date(9999, 12, 31), now, env::FixedTz(0)), 23 * 3600);
  // At offset -3600 local midnight is 01:00Z; the entry's first hour belongs to the 30th and 22
  // hours remain.
  EXPECT_EQ(sum(entries, date(9999, 12, 31), date(9999, 12, 31), now, env::FixedTz(-3600)),
            22 * 3600);
}

// A fixed zone that counts how often it is asked: the number of cuts a sum makes.
class CountingTz final : public env::LocalTz {
 public:
  explicit CountingTz(int32_t offset) : offset_(offset) {}
  // Both lookups are const in the interface, so the counter they raise has to be mutable.
  int32_t offset_at(Instant) const override {
    ++calls;
    return offset_;
  }
  int32_t offset_for_local(const env::CivilDateTime&) const override {
    ++calls;
    return offset_;
  }
  mutable int64_t calls = 0;

 private:
  int32_t offset_;
};

TEST(MinutesInRange, SpanOfCenturiesIsCheap) {
  // Year 1 to 9999, asked for one week: the cut walks the week's days, not 3.6 million.
  const std::vector<TimeEntry> entries{
      span("0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"),
      span("0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", EntrySource::Correction),
      span("0001-01-01T00:00:00Z", std::nullopt)};
  // UTC+2, which puts now at 14:00 local on Thursday the 20th.
  CountingTz zone(7200);
  // Two full entries cancel; the open one counts the week until now (Monday to Thursday 14:00).
  EXPECT_EQ(sum(entries, date(2024, 6, 17), date(2024, 6, 23), at("2024-06-20T12:00:00Z"), zone),
            3 * 86400 + 14 * 3600);
  // Three entries over seven days need few lookups; a walk over the entries' full length would
  // need millions.
  EXPECT_LT(zone.calls, 100);
  // The whole calendar as the range still adds up, day by day.
  EXPECT_EQ(sum({entries[0]}, date(1, 1, 1), date(9999, 12, 31), at("2024-06-20T12:00:00Z"),
                env::FixedTz(0)),
            env::whole_seconds_between(at("0001-01-01T00:00:00Z"), at("9999-12-31T23:59:59Z")));
}

// Berlin moves its clocks on 2024-03-31, leaving 23 hours, and on 2024-10-27, giving 25. The 30th
// of March is the ordinary day for comparison. Both entries cover the tested days entirely, so the
// sums equal the day lengths.
TEST(MinutesInRange, NamedZoneDaysLastTwentyThreeOrTwentyFiveHours) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Must come after setenv and tzset, so that the system zone is Berlin.
  const env::NamedTz zone = env::NamedTz::system();
  const std::vector<TimeEntry> entries{span("2024-03-29T00:00:00Z", "2024-04-02T00:00:00Z"),
                                       span("2024-10-25T00:00:00Z", "2024-10-29T00:00:00Z")};
  const Instant now = at("2024-12-01T00:00:00Z");
  // EXPECT lets the test go on after a failure, so the old zone is still restored below; an ASSERT
  // would return first.
  EXPECT_EQ(sum(entries, date(2024, 3, 31), date(2024, 3, 31), now, zone), 23 * 3600);
  EXPECT_EQ(sum(entries, date(2024, 3, 30), date(2024, 3, 30), now, zone), 24 * 3600);
  EXPECT_EQ(sum(entries, date(2024, 10, 27), date(2024, 10, 27), now, zone), 25 * 3600);
  // TZ belongs to the whole process and would affect later tests. An unset variable is removed
  // again, because an empty TZ does not mean the same as none.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace kq_core::timer_math
