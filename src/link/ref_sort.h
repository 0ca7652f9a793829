// Sorting of 32-bit record references for the linkers.
//
// The linkers sort arrays of references to work records by an order that
// reads the records. With a million messages the records span more than
// 100 MB, so a plain comparison sort spends most of its time waiting for
// records that are not in the cache: every level of the sort touches every
// record again, in an order the processor cannot foresee (about 0.9 s of a
// 2.2 s run at 1,000,000 messages).
//
// SortReferences first splits the references into buckets by up to eleven
// bits of a 32-bit primary value that the order begins with, and only then
// sorts each bucket by the full order. The bucket of a reference is kept in
// the unused high bits of the reference itself while the references are
// moved into place, so the records are read only twice in that step, front
// to back through the array with prefetching, and no memory besides the
// array and a few KB of stack is used. Each bucket is then small enough for
// its records to stay in the cache while it is sorted. The result is the
// order of the comparison: only equal elements may end up in another
// order than a plain sort would leave them.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

inline void PrefetchForRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 0, 3);
#elif defined(_MSC_VER)
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}

namespace ref_sort_detail {

constexpr int kMaxDigitBits = 11;
constexpr uint64_t kSmallRange = 48;  // sorted directly
constexpr uint64_t kPrefetchAhead = 16;

inline int BitWidth(uint64_t v) {
  int bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

template <class Order>
void SortSmall(uint32_t* refs, uint64_t n, const Order& order) {
  for (uint64_t i = 0; i < n; ++i) PrefetchForRead(order.Address(refs[i]));
  std::sort(refs, refs + n, order);
}

template <class Order>
void SortRange(uint32_t* refs, uint64_t n, int ref_bits, int digit_bits, const Order& order) {
  if (n <= kSmallRange) {
    SortSmall(refs, n, order);
    return;
  }
  // The bits in which the primary values of this range differ.
  const uint32_t first = order.Value(refs[0]);
  uint32_t diff = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchForRead(order.Address(refs[i + kPrefetchAhead]));
    diff |= order.Value(refs[i]) ^ first;
  }
  if (diff == 0) {
    // One primary value throughout: only the rest of the order decides.
    std::sort(refs, refs + n, order);
    return;
  }
  // The digit is the highest digit_bits bits in which values differ; the
  // bits above it are the same for the whole range.
  // Smaller ranges get fewer buckets, about four references each.
  const int fit = BitWidth(n) - 2;
  if (fit < digit_bits) digit_bits = fit < 4 ? 4 : fit;
  const int top = BitWidth(diff);
  const int shift = top > digit_bits ? top - digit_bits : 0;
  const uint32_t digit_mask = (1u << digit_bits) - 1u;
  const uint32_t ref_mask = ref_bits >= 32 ? 0xFFFFFFFFu : (1u << ref_bits) - 1u;
  const uint32_t buckets = 1u << digit_bits;

  uint32_t count[1u << kMaxDigitBits] = {};
  for (uint64_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchForRead(order.Address(refs[i + kPrefetchAhead]));
    const uint32_t digit = (order.Value(refs[i]) >> shift) & digit_mask;
    refs[i] |= digit << ref_bits;
    ++count[digit];
  }

  // Move every reference into its bucket, reading only the tags.
  uint32_t next[1u << kMaxDigitBits];
  uint32_t end[1u << kMaxDigitBits];
  uint32_t position = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    next[b] = position;
    position += count[b];
    end[b] = position;
  }
  for (uint32_t b = 0; b < buckets; ++b) {
    while (next[b] < end[b]) {
      uint32_t ref = refs[next[b]];
      uint32_t digit = ref >> ref_bits;
      while (digit != b) {
        std::swap(ref, refs[next[digit]++]);
        digit = ref >> ref_bits;
      }
      refs[next[b]++] = ref;
    }
  }

  uint32_t start = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    const uint32_t size = end[b] - start;
    uint32_t* bucket = refs + start;
    for (uint32_t i = 0; i < size; ++i) bucket[i] &= ref_mask;
    if (size > 1) {
      if (shift == 0) {
        std::sort(bucket, bucket + size, order);  // one primary value per bucket
      } else {
        SortRange(bucket, size, ref_bits, digit_bits, order);
      }
    }
    start = end[b];
  }
}

}  // namespace ref_sort_detail

// Sorts refs[0..n) by order, where every reference is at most max_ref.
// Order provides:
//   bool operator()(uint32_t a, uint32_t b)  the order (a strict weak order);
//   uint32_t Value(uint32_t ref)  a primary value such that Value(a) <
//       Value(b) implies order(a, b);
//   const void* Address(uint32_t ref)  where Value reads, for prefetching.
// Falls back to a plain sort when the references leave fewer than four
// high bits free.
template <class Order>
void SortReferences(uint32_t* refs, uint64_t n, uint32_t max_ref, const Order& order) {
  using namespace ref_sort_detail;
  if (n <= kSmallRange || n > 0xFFFFFFFFull) {
    std::sort(refs, refs + n, order);
    return;
  }
  const int ref_bits = BitWidth(max_ref);
  const int spare = 32 - ref_bits;
  if (spare < 4) {
    std::sort(refs, refs + n, order);
    return;
  }
  SortRange(refs, n, ref_bits, spare < kMaxDigitBits ? spare : kMaxDigitBits, order);
}
