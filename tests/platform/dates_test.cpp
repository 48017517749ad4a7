/*
 * Checks conversion between seconds since 1970, ISO 8601 text and the system clock's time points.
 * Formatting is tested in UTC and under several local zones, and the local results are parsed back
 * to show that the offset survives. Parsing is strict: a missing zone, trailing text or an
 * impossible date gives no value. Tests that change TZ use ZoneTest, because that variable is
 * shared by the whole process.
 */
#include "platform/dates.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>
#include <ctime>

namespace tavrin::platform {
namespace {

constexpr double kMarch4 = 1772600767.0;  // 2026-03-04T05:06:07Z

// Runs a test body under a POSIX TZ rule and restores the old zone afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    // hadZone_ keeps an unset variable apart from one set to an empty text.
    if (old) oldZone_ = old;
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read TZ again; otherwise it could keep using the last test's zone.
    tzset();
  }
  // Sets just the variable and leaves reading it again to the code under test.
  static void useZone(const char* rule) { setenv("TZ", rule, 1); }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST(Dates, UtcForms) {
  EXPECT_EQ(formatIso8601Utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatIso8601Utc(kMarch4 + 0.999), "2026-03-04T05:06:07Z");  // whole seconds, no rounding up
  EXPECT_EQ(formatIso8601UtcMillis(kMarch4 + 0.345), "2026-03-04T05:06:07.345Z");
  EXPECT_EQ(formatIso8601UtcMillis(kMarch4 + 0.9999), "2026-03-04T05:06:07.999Z");
  // Half a second before 1970 belongs to the second that starts at -1, with 500 ms added. Rounding
  // towards zero would give the wrong second.
  EXPECT_EQ(formatIso8601UtcMillis(-0.5), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(formatUtcTime(kMarch4, "%Y%m%d-%H%M"), "20260304-0506");
}

TEST_F(ZoneTest, LocalFormsCarryTheOffset) {
  struct Case {
    const char* rule;
    const char* expected;
  };
  // POSIX rules count hours west of Greenwich, so the sign is the reverse of the printed offset:
  // CET-1 gives +01:00 and EST5 gives -05:00. An offset of zero prints as Z.
  const Case cases[] = {
      {"UTC0", "2026-03-04T05:06:07.345Z"},
      {"CET-1", "2026-03-04T06:06:07.345+01:00"},
      {"IST-5:30", "2026-03-04T10:36:07.345+05:30"},
      {"EST5", "2026-03-04T00:06:07.345-05:00"},
      {"XYZ10", "2026-03-03T19:06:07.345-10:00"},  // crosses midnight backwards
  };
  for (const auto& c : cases) {
    useZone(c.rule);
    EXPECT_EQ(formatIso8601LocalMillis(kMarch4 + 0.345), c.expected) << c.rule;
    auto back = parseIso8601(c.expected);
    ASSERT_TRUE(back) << c.rule;
    // Near 1.8e9 a double moves in steps of about 0.24 microseconds, so the tolerance allows for
    // rounding but not for a lost millisecond.
    EXPECT_NEAR(*back, kMarch4 + 0.345, 1e-6) << c.rule;
  }
  useZone("CET-1");
  EXPECT_EQ(formatIso8601Local(kMarch4), "2026-03-04T06:06:07+01:00");
  EXPECT_EQ(formatLocalTime(kMarch4, "%Y%m%d-%H%M"), "20260304-0606");
  EXPECT_EQ(localCalendarParts(kMarch4).utcOffsetSeconds, 3600);
}

TEST(Dates, ParsingAcceptsTheInternetForms) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"2026-03-04T05:06:07Z", kMarch4},
      {"2026-03-04T05:06:07.5Z", kMarch4 + 0.5},
      {"2026-03-04T06:06:07+01:00", kMarch4},
      {"2026-03-04T06:06:07+0100", kMarch4},
      {"2026-03-04T00:06:07.000-05:00", kMarch4},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"2026-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {"2026-03-04 05:06:07Z", std::nullopt},
      {"2026-03-04T05:06:07", std::nullopt},   // no zone
      {"2026-03-04T24:00:00Z", std::nullopt},
      {"2026-03-04T05:06:07Zjunk", std::nullopt},
      {"2026-03-04T05:06:07.Z", std::nullopt},
      {"26-03-04T05:06:07Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseIso8601(c.text);
    // Must be an ASSERT: when it passes, a parsed value guarantees that c.expected can be read
    // below.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
      EXPECT_NEAR(*parsed, *c.expected, 1e-6) << c.text;
    }
  }
  // The second argument settles the fraction: true demands one and false forbids it. Left out, as
  // in the table above, both forms pass.
  EXPECT_TRUE(parseIso8601("2026-03-04T05:06:07.1Z", true));
  EXPECT_FALSE(parseIso8601("2026-03-04T05:06:07Z", true));
  EXPECT_TRUE(parseIso8601("2026-03-04T05:06:07Z", false));
  EXPECT_FALSE(parseIso8601("2026-03-04T05:06:07.1Z", false));
}

TEST(Dates, TimePointConversions) {
  SystemTime t = fromEpochSeconds(kMarch4 + 0.25);
  EXPECT_NEAR(toEpochSeconds(t), kMarch4 + 0.25, 1e-6);
  EXPECT_GT(nowEpochSeconds(), kMarch4 - 365 * 86400.0);
}

TEST(Dates, TimesBeyondTheClockStopAtItsEnds) {
  // Year 1 (the recovery store's distant past) and year 9999 overflow nanoseconds.
  EXPECT_EQ(fromEpochSeconds(-62'135'769'600.0), SystemTime::min());
  // Signed 64-bit nanoseconds reach about 292 years either side of 1970, so both this year and the
  // one above are cut to the nearest end.
  EXPECT_EQ(fromEpochSeconds(253'402'300'799.0), SystemTime::max());
  EXPECT_EQ(fromEpochSeconds(std::numeric_limits<double>::infinity()), SystemTime::max());
  // NaN compares false with both limits, so a range check alone would let it through to the
  // conversion; it becomes the epoch instead.
  EXPECT_EQ(fromEpochSeconds(std::numeric_limits<double>::quiet_NaN()), SystemTime{});
  // About 285 years before 1970, which is still just inside the range.
  EXPECT_LT(fromEpochSeconds(-9e9), fromEpochSeconds(0));
}

}  // namespace
}  // namespace tavrin::platform
