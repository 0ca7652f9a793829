/*
 * Stable radix sort on bits 32 to 63: one pass counts all three digits, then each digit that
 * varies moves the values between the two arrays, lowest digit first.
 */
#include "base/high_half_sort.h"

#include <cstring>

namespace {

// Three digits of 11 bits cover the high half.
constexpr int kDigitBits = 11;
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr int kDigits = 3;
constexpr int kFirstDigitShift = 32;

// The top digit has only 10 bits: for d = 2 the shift is 54.
inline uint32_t Digit(uint64_t value, int d) {
  return static_cast<uint32_t>(value >> (kFirstDigitShift + kDigitBits * d)) & (kBuckets - 1);
}

bool InOrder(const uint64_t* values, uint64_t n) {
  for (uint64_t i = 1; i < n; ++i) {
    if ((values[i - 1] >> 32) > (values[i] >> 32)) return false;
  }
  return true;
}

}  // namespace

void SortByHighHalf(uint64_t* values, uint64_t* temp, uint64_t n) {
  if (InOrder(values, n)) return;
  // One pass counts every digit; digits in which all values agree are skipped.
  uint32_t counts[kDigits][kBuckets] = {};
  for (uint64_t i = 0; i < n; ++i) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][Digit(values[i], d)];
  }
  uint64_t* from = values;
  uint64_t* to = temp;
  for (int d = 0; d < kDigits; ++d) {
    // Reading values[0] needs n > 0; InOrder has already returned for n of 0 or 1.
    if (counts[d][Digit(values[0], d)] == n) continue;
    uint64_t start[kBuckets];
    uint64_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      start[b] = sum;
      sum += counts[d][b];
    }
    for (uint64_t i = 0; i < n; ++i) to[start[Digit(from[i], d)]++] = from[i];
    uint64_t* swap = from;
    from = to;
    to = swap;
  }
  // After an odd number of moves the result lies in temp.
  if (from != values) std::memcpy(values, from, n * sizeof *values);
}
