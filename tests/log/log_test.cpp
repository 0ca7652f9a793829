#include "log/log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LogTimestamp, HasDateTimeShapeAndOptionalLevel) {
  ResetLogState();
  char prefix[kTimestampSize];
  size_t n = LogTimestamp(1, prefix);
  ASSERT_EQ(n, 20u);
  EXPECT_EQ(prefix[2], ' ');
  EXPECT_EQ(prefix[6], ' ');
  EXPECT_EQ(std::string(prefix + 9, 2), "  ");
  EXPECT_EQ(prefix[13], ':');
  EXPECT_EQ(prefix[19], ' ');
  LogLevelShow = true;
  n = LogTimestamp(1, prefix);
  ASSERT_EQ(n, 25u);
  EXPECT_EQ(std::string(prefix + 20, 5), "[ 1] ");
  n = LogTimestamp(12, prefix);
  EXPECT_EQ(std::string(prefix + 20, 5), "[12] ");
  ResetLogState();
}

}  // namespace
