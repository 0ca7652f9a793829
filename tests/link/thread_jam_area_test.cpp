/*
 * Checks that JamMessageDate turns a stamp in seconds since 1970 into a calendar date and minute,
 * with leap years observed and the full unsigned 32-bit range covered.
 */
#include "link/thread_jam_area.h"

#include <gtest/gtest.h>

namespace {

TEST(JamMessageDateTest, TheStampAsACivilDate) {
  struct Case {
    uint32_t stamp;
    MessageDate date;
  };
  // 951782400 is exactly 11016 days: 10957 reach 2000-01-01, and 59 more reach 29 February.
  const Case kCases[] = {
      {1, {1970, 1, 1, 0, 0}},
      {951782400u, {2000, 2, 29, 0, 0}},        // a leap day of a century year
      {1798250531u, {2026, 12, 26, 2, 2}},
      {4107542399u, {2100, 2, 28, 23, 59}},     // no leap day in 2100
      {4294967295u, {2106, 2, 7, 6, 28}},       // the last stamp
  };
  for (const Case& c : kCases) {
    MessageDate date;
    ASSERT_TRUE(JamMessageDate(c.stamp, &date)) << c.stamp;
    EXPECT_EQ(date.year, c.date.year) << c.stamp;
    EXPECT_EQ(date.month, c.date.month) << c.stamp;
    EXPECT_EQ(date.day, c.date.day) << c.stamp;
    EXPECT_EQ(date.hour, c.date.hour) << c.stamp;
    EXPECT_EQ(date.minute, c.date.minute) << c.stamp;
  }
  MessageDate none;
  // Stamp 0 means no date, not the first minute of 1970.
  EXPECT_FALSE(JamMessageDate(0, &none));
  EXPECT_EQ(none.month, 0);
}

}  // namespace
