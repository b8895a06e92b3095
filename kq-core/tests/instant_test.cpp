#include <gtest/gtest.h>
#include <kq_core/instant.h>
#include <kq_core/wire.h>

namespace kq_core {
namespace {

TEST(Instant, RelaxedFormsReadAsTheSameInstant) {
  const Instant expected = Instant::from_unix(1718784000);  // 2024-06-19T08:00:00Z
  for (const char* text :
       {"2024-06-19T08:00:00Z", "2024-06-19t08:00:00z", "2024-06-19 10:00:00+02:00",
        "2024-06-19T10:00:00+02:00[Europe/Berlin]", "2024-06-19T06:30:00-01:30",
        "+002024-06-19T08:00:00Z", "2024-06-19T08:00:00Z[u-ca=iso8601][!x=y]"}) {
    const auto r = Instant::parse(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
}

TEST(Instant, FractionIsKeptToTheNanosecond) {
  EXPECT_EQ(Instant::parse("2024-06-19T08:00:00.123456789Z")->subsec_nanos(), 123456789u);
  EXPECT_EQ(Instant::parse("2024-06-19T08:00:00.5Z")->subsec_nanos(), 500000000u);
  EXPECT_EQ(Instant::parse("1969-12-31T23:59:59.25Z")->unix_seconds(), -1);
  EXPECT_EQ(Instant::parse("0000-01-01T00:00:00Z")->unix_seconds(), -62167219200);
  EXPECT_EQ(Instant::parse("9999-12-31T23:59:59Z")->unix_seconds(), 253402300799);
  EXPECT_EQ(Instant::parse("-009999-01-01T00:00:00Z")->unix_seconds(), -377705116800);
}

TEST(Instant, MalformedTextsNameTheComponent) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"2024-06-19T08:00:00", "invalid timestamp: missing offset (expected 'Z' or ±HH:MM)"},
      {"2024-06-19", "invalid timestamp: expected time after the date"},
      {"2024-06-19T08:00", "invalid timestamp: expected ':' after minute"},
      {"2024-02-30T08:00:00Z", "invalid timestamp: day out of range for the month"},
      {"2024-13-01T08:00:00Z", "invalid timestamp: month out of range"},
      {"2024-06-19T24:00:00Z", "invalid timestamp: hour out of range"},
      {"2024-06-19T08:00:00.Z", "invalid timestamp: expected digits after the decimal point"},
      {"2024-06-19T08:00:00.1234567891Z", "invalid timestamp: fraction longer than nine digits"},
      {"2024-06-19T08:00:00Z ", "invalid timestamp: unexpected text after the offset"},
      {"2024-06-19T08:00:00+0200", "invalid timestamp: expected ':' in the offset"},
      {"24-06-19T08:00:00Z", "invalid timestamp: expected four-digit year"},
      {"2024-06-19X08:00:00Z", "invalid timestamp: expected 'T' between date and time"},
      {"2024-06-19T08:00:00Z[", "invalid timestamp: malformed annotation"},
  };
  for (const Case& c : cases) {
    const auto r = Instant::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(Instant, WritesRfc3339InUtc) {
  EXPECT_EQ(Instant::from_unix(1718784000).to_rfc3339(), "2024-06-19T08:00:00Z");
  EXPECT_EQ(Instant::from_unix(1718784000, 120'000'000).to_rfc3339(), "2024-06-19T08:00:00.12Z");
  EXPECT_EQ(Instant::from_unix(-1, 500'000'000).to_rfc3339(), "1969-12-31T23:59:59.5Z");
  const Instant odd = *Instant::parse("2024-06-19T10:00:00.000000001+02:00");
  EXPECT_EQ(*Instant::parse(odd.to_rfc3339()), odd);
}

TEST(CivilDateWire, ReadsOnlyPlainDays) {
  EXPECT_EQ(*wire::decode<CivilDate>(R"("2024-02-29")"), *CivilDate::from_ymd(2024, 2, 29));
  EXPECT_EQ(wire::decode<CivilDate>(R"("2023-02-29")").error().display(),
            "invalid date: day out of range for the month at line 1 column 12");
  EXPECT_EQ(wire::decode<CivilDate>(R"("2024-06-19Z")").error().message,
            "invalid date: unexpected text after the date");
  // A calendar day has a four-digit year; only instants take the signed six-digit form.
  EXPECT_EQ(wire::decode<CivilDate>(R"("+002024-06-19")").error().message,
            "invalid date: expected four-digit year");
  EXPECT_EQ(wire::decode<CivilDate>(R"("24-06-19")").error().message,
            "invalid date: expected four-digit year");
  EXPECT_EQ(wire::decode<CivilDate>("20240619").error().message,
            "invalid type: integer `20240619`, expected a date string");
  EXPECT_EQ(wire::decode<Instant>("null").error().message,
            "invalid type: null, expected a timestamp string");
  EXPECT_EQ(wire::encode(*CivilDate::from_ymd(2024, 6, 9)), R"("2024-06-09")");
}

}  // namespace
}  // namespace kq_core
