/*
 * Tests the page stamp. FormatStamp writes hour, minute, second, month, day and year as
 * "HH:MM:SS|MM-DD-YYYY" with zero padding. UtcStampTime splits a time_t into those fields in UTC.
 * ParseSourceDateEpoch accepts plain decimal seconds only up to the last second of year 9999.
 * StampNow uses such a value when it parses and flags one that it had to ignore.
 */
#include "generator/stamp.h"

#include <gtest/gtest.h>

namespace pollwick {
namespace {

TEST(StampTest, FormatsTimeThenDateWithFixedWidths) {
  EXPECT_EQ(FormatStamp({0, 0, 0, 1, 1, 2026}), "00:00:00|01-01-2026");
  // The year 999 is padded to four digits.
  EXPECT_EQ(FormatStamp({23, 59, 59, 12, 31, 999}), "23:59:59|12-31-0999");
  EXPECT_EQ(FormatStamp({9, 5, 7, 3, 4, 2024}), "09:05:07|03-04-2024");
}

TEST(StampTest, UtcInstants) {
  EXPECT_EQ(FormatStamp(UtcStampTime(0)), "00:00:00|01-01-1970");
  // This value is the last second of a leap day, 29 February.
  EXPECT_EQ(FormatStamp(UtcStampTime(1709251199)), "23:59:59|02-29-2024");
  EXPECT_EQ(FormatStamp(UtcStampTime(253402300799)), "23:59:59|12-31-9999");
}

TEST(StampTest, SourceDateEpochIsAWholeNumberOfSeconds) {
  // Signs, blanks, fractions, trailing letters, the empty string and values past 9999 are all
  // refused rather than partly read. The 23-digit case cannot fit in a time_t.
  const struct {
    const char* text;
    std::optional<std::time_t> instant;
  } cases[] = {
      {"0", 0},
      {"1767225600", 1767225600},
      {"253402300799", 253402300799},
      {"253402300800", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSourceDateEpoch(c.text), c.instant) << c.text;
  }
}

TEST(StampTest, StampNowTakesAUsableEpochAndSaysWhenItIgnoresOne) {
  const PageStamp fixed = StampNow("1767225600");
  EXPECT_EQ(FormatStamp(fixed.time), "00:00:00|01-01-2026");
  EXPECT_FALSE(fixed.epoch_ignored);
  EXPECT_TRUE(StampNow("soon").epoch_ignored);
  // A null pointer means no epoch was given, so nothing counts as ignored and the current time is
  // used.
  EXPECT_FALSE(StampNow(nullptr).epoch_ignored);
}

}  // namespace
}  // namespace pollwick
