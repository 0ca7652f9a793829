/*
 * Checks the one scratch block that ReserveScratch hands out: it is reused while a request fits,
 * replaced by a block of exactly the larger size asked for, and given up when that allocation
 * fails. The block and the allocation hooks outlive a test, so the fixture resets them on both
 * sides of it. A countdown of 0 makes the next allocation fail, and -1 turns that off.
 */
#include "base/scratch.h"

#include <gtest/gtest.h>

#include <string>

#include "common/memory.h"
#include "log/run_options.h"
#include "log/log.h"
#include "support/console.h"

namespace {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ReleaseScratch();
    SetAllocationFailureCountdown(-1);
    SetAllocationSizeLimit(0);
  }
  void TearDown() override {
    SetAllocationFailureCountdown(-1);
    SetAllocationSizeLimit(0);
    ReleaseScratch();
  }
};

TEST_F(ScratchTest, GrowsOnlyWhenAskedForMoreThanItHolds) {
  uint8_t* first = ReserveScratch(60000);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(60000u, ScratchCapacity());
  first[59999] = 1;  // the whole block is usable
  EXPECT_EQ(first, ReserveScratch(100));
  EXPECT_EQ(first, ReserveScratch(60000));
  EXPECT_EQ(60000u, ScratchCapacity());
  // A block that is not asked to grow allocates nothing: a failing
  // allocation would show here.
  SetAllocationFailureCountdown(0);
  EXPECT_EQ(first, ReserveScratch(59999));
  SetAllocationFailureCountdown(-1);
  uint8_t* second = ReserveScratch(60001);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(60001u, ScratchCapacity());
  second[60000] = 1;
}

TEST_F(ScratchTest, AFailedGrowthReportsAndStartsAfresh) {
  ASSERT_NE(nullptr, ReserveScratch(1000));
  SetAllocationFailureCountdown(0);
  CaptureConsole();
  EXPECT_EQ(nullptr, ReserveScratch(2000));
  EXPECT_EQ("! Not enough memory\n", CapturedReports());
  EXPECT_EQ(0u, ScratchCapacity());
  // The old block is gone: even a small request allocates again.
  uint8_t* again = ReserveScratch(10);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(10u, ScratchCapacity());
}

TEST_F(ScratchTest, ASizeBeyondWhatCanBeAllocatedIsRefusedNotTruncated) {
  SetAllocationSizeLimit(1u << 20);
  CaptureConsole();
  // Cut to 32 bits this size would be 16, well under the limit of 1 MiB, and would succeed; a null
  // shows that the full size was tested.
  EXPECT_EQ(nullptr, ReserveScratch((1ull << 32) + 16));
  EXPECT_EQ("! Not enough memory\n", CapturedReports());
  EXPECT_EQ(0u, ScratchCapacity());
}

}  // namespace
