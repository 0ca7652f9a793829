#include "link/ref_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Records addressed by reference: a primary value and a second word that
// decides between equal primaries, then the reference itself, so the order
// is complete and a correct sort has exactly one result.
struct Table {
  std::vector<uint32_t> primary;  // of record ref / spread
  std::vector<uint32_t> secondary;
  uint32_t spread = 1;
};

struct ByPrimary {
  const Table* t;
  bool operator()(uint32_t a, uint32_t b) const {
    const uint32_t ia = a / t->spread, ib = b / t->spread;
    if (t->primary[ia] != t->primary[ib]) return t->primary[ia] < t->primary[ib];
    if (t->secondary[ia] != t->secondary[ib]) return t->secondary[ia] < t->secondary[ib];
    return a < b;
  }
  int Levels() const { return 2; }
  uint32_t Value(uint32_t ref, int level) const {
    return level == 0 ? t->primary[ref / t->spread] : t->secondary[ref / t->spread];
  }
  const void* Address(uint32_t ref) const { return &t->primary[ref / t->spread]; }
};

enum class Shape { kRandom, kEqual, kNarrowHigh, kFewValues, kSorted, kReversed, kLowBitsOnly, kOneOutlier };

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
  }
  return 0;
}

// Sorts the same references with SortReferences and std::sort and expects
// the same sequence.
void ExpectSameAsPlainSort(Shape shape, uint32_t n, uint32_t spread) {
  std::mt19937 rng(n * 31 + static_cast<uint32_t>(shape));
  // References are record numbers; spread > 1 leaves gaps between the
  // records in use, so that large reference values leave few free bits.
  Table t;
  t.spread = spread;
  t.primary.resize(n);
  t.secondary.resize(n);
  std::vector<uint32_t> refs(n);
  for (uint32_t i = 0; i < n; ++i) {
    refs[i] = i * spread;
    t.primary[i] = Draw(shape, rng, i, n);
    t.secondary[i] = i % 4 == 0 ? rng() : rng() % 3;
  }
  std::shuffle(refs.begin(), refs.end(), rng);
  if (shape == Shape::kSorted) std::sort(refs.begin(), refs.end());

  std::vector<uint32_t> expected = refs;
  std::sort(expected.begin(), expected.end(), ByPrimary{&t});
  const uint32_t max_ref = n == 0 ? 0 : (n - 1) * spread;
  SortReferences(refs.data(), refs.size(), max_ref, ByPrimary{&t});
  EXPECT_EQ(refs, expected) << "shape " << static_cast<int>(shape) << ", n " << n << ", spread " << spread;
}

TEST(RefSortTest, SameResultAsAPlainSortForEveryShapeAndSize) {
  const Shape shapes[] = {Shape::kRandom,  Shape::kEqual,    Shape::kNarrowHigh,  Shape::kFewValues,
                          Shape::kSorted,  Shape::kReversed, Shape::kLowBitsOnly, Shape::kOneOutlier};
  const uint32_t sizes[] = {0, 1, 2, 47, 48, 49, 2049, 5000, 70000};
  for (Shape shape : shapes) {
    for (uint32_t n : sizes) ExpectSameAsPlainSort(shape, n, 1);
  }
}

// Large references leave only a few free high bits for the bucket tags;
// with fewer than four the plain sort takes over. Both must sort right.
TEST(RefSortTest, LargeReferencesLeaveFewTagBitsOrNone) {
  // 3000 references, the largest about 2^26, 2^27 and 2^28 (6, 5 and 4 free bits).
  for (uint32_t spread : {22000u, 44000u, 88000u}) ExpectSameAsPlainSort(Shape::kRandom, 3000, spread);
  // The largest reference about 2^29: three free bits, the plain sort.
  ExpectSameAsPlainSort(Shape::kNarrowHigh, 3000, 180000);
}

}  // namespace
