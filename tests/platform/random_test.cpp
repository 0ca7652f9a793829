// The system's random source: it answers, and two draws differ.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(PlatformRandomTest, TwoDrawsDifferAndFillEveryByte) {
  uint64_t first[2] = {0, 0};
  uint64_t second[2] = {0, 0};
  ASSERT_TRUE(PlatformRandomBytes(first, sizeof first));
  ASSERT_TRUE(PlatformRandomBytes(second, sizeof second));
  EXPECT_NE(0, std::memcmp(first, second, sizeof first));
  // A large draw is filled to its end (a 64 KiB block of zeros from a
  // working source is not to be expected).
  std::vector<uint8_t> block(1 << 20, 0);
  ASSERT_TRUE(PlatformRandomBytes(block.data(), block.size()));
  const std::vector<uint8_t> zeros(1 << 16, 0);
  EXPECT_NE(0, std::memcmp(block.data() + block.size() - zeros.size(), zeros.data(), zeros.size()));
  EXPECT_TRUE(PlatformRandomBytes(block.data(), 0));
}

}  // namespace
