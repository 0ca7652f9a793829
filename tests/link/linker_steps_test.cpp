// The steps both linkers share: the sort behind frame order and umsgid
// order, and the messages built from the index.
#include "link/linker_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/squish_layout.h"

namespace {

enum class Shape { kRandom, kEqual, kNarrowHigh, kFewValues, kSorted, kReversed, kLowBitsOnly, kOneOutlier, kFullRange };

uint32_t Draw(Shape shape, std::mt19937& rng, uint32_t i, uint32_t n) {
  switch (shape) {
    case Shape::kRandom: return rng();
    case Shape::kEqual: return 0x5A5A5A5Au;
    case Shape::kNarrowHigh: return 0x61000000u + (rng() & 0xFFFFFu);  // serials made from a clock
    case Shape::kFewValues: return rng() % 5;
    case Shape::kSorted: return i * 3;
    case Shape::kReversed: return (n - i) * 7;
    case Shape::kLowBitsOnly: return rng() & 0x3Fu;
    case Shape::kOneOutlier: return i == n / 2 ? 0xFFFFFFFFu : rng() & 0xFFFu;
    case Shape::kFullRange: return i % 2 ? 0xFFFFFFFFu - (rng() & 0xFFu) : rng() & 0xFFu;
  }
  return 0;
}

// Sorts values whose low half is their position with SortByHighHalf and
// with a plain stable sort on the high half, and expects the same sequence:
// the order of the high halves, equal ones in their first order.
void ExpectSameAsStableSort(Shape shape, uint32_t n) {
  std::mt19937 rng(n * 31 + static_cast<uint32_t>(shape));
  std::vector<uint64_t> values(n);
  for (uint32_t i = 0; i < n; ++i) values[i] = static_cast<uint64_t>(Draw(shape, rng, i, n)) << 32 | i;
  std::vector<uint64_t> expected = values;
  std::stable_sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
  std::vector<uint64_t> temp(n);
  SortByHighHalf(values.data(), temp.data(), n);
  EXPECT_EQ(values, expected) << "shape " << static_cast<int>(shape) << ", n " << n;
}

TEST(LinkerStepsTest, SortByHighHalfIsAStableSortForEveryShapeAndSize) {
  const Shape shapes[] = {Shape::kRandom,   Shape::kEqual,       Shape::kNarrowHigh, Shape::kFewValues, Shape::kSorted,
                          Shape::kReversed, Shape::kLowBitsOnly, Shape::kOneOutlier, Shape::kFullRange};
  const uint32_t sizes[] = {0, 1, 2, 47, 48, 49, 2049, 5000, 70000};
  for (Shape shape : shapes) {
    for (uint32_t n : sizes) ExpectSameAsStableSort(shape, n);
  }
}

// Messages come out in ascending frame offset, compared as signed numbers,
// and the umsgid order lists them by umsgid.
TEST(LinkerStepsTest, MessagesInFrameOrderAndByUmsgid) {
  const struct { int32_t frame_offset; uint32_t umsgid; } records[] = {
      {5000, 7}, {256, 9}, {-4, 3}, {0x7FFFFFF0, 1}, {1024, 0xFFFFFFFFu}, {300, 2}};
  const uint32_t n = 6;
  std::string index(n * kIndexRecordSize, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = reinterpret_cast<uint8_t*>(&index[i * kIndexRecordSize]);
    Store32LE(r + kIndexFrameOffsetOffset, static_cast<uint32_t>(records[i].frame_offset));
    Store32LE(r + kIndexUmsgidOffset, records[i].umsgid);
  }
  std::vector<uint64_t> messages(n), temp(2 * n);
  MessagesInFrameOrder(reinterpret_cast<const uint8_t*>(index.data()), n, messages.data(), temp.data());
  const int32_t offsets[] = {-4, 256, 300, 1024, 5000, 0x7FFFFFF0};
  const uint32_t umsgids[] = {3, 9, 2, 0xFFFFFFFFu, 7, 1};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(offsets[i], FrameOffsetOf(messages[i])) << i;
    EXPECT_EQ(umsgids[i], UmsgidOf(messages[i])) << i;
  }
  std::vector<uint32_t> by_umsgid(n);
  OrderByUmsgid(messages.data(), n, by_umsgid.data(), temp.data());
  EXPECT_EQ((std::vector<uint32_t>{5, 2, 0, 4, 1, 3}), by_umsgid);
}

}  // namespace
