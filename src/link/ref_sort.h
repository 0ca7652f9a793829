// Sorting of 32-bit record references for the linkers.
//
// The linkers sort arrays of references to work records by an order that
// reads the records. With a million messages the records span more than
// 100 MB, so a plain comparison sort spends most of its time waiting for
// records that are not in the cache: every level of the sort touches every
// record again, in an order the processor cannot foresee (about 0.9 s of a
// 2.2 s run at 1,000,000 messages).
//
// SortReferences is a radix sort on the 32-bit values that the order
// begins with (for a key: its number, then its text four bytes at a time,
// then its umsgid). It splits the references into buckets by up to eleven
// bits at a time and sorts only small buckets by the full order. While the
// references are moved into place, the bucket of each is kept in its own
// unused high bits, so the records are read only twice in that step, front
// to back through the array with prefetching, and no memory besides the
// array and at most about 210 KB of stack is used. Each bucket is then small
// enough for its records to stay in the cache while it is split further.
// The result is the order of the comparison: only elements that the order
// holds equal may end up otherwise than a plain sort would leave them.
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
// Bounds the recursion (16 KB of stack a level); deeper ranges are sorted
// directly.
constexpr int kMaxDepth = 12;

inline int BitWidth(uint64_t v) {
  int bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// Sorts a range whose references are equal in every value below level.
// Small ranges are sorted by insertion on their values at level, read once
// each into a list on the stack; only references whose values agree there
// are compared by the full order. Since a smaller value at level means
// earlier in the order for such references, the result is the order's.
template <class Order>
void SortSmall(uint32_t* refs, uint64_t n, int level, const Order& order) {
  for (uint64_t i = 0; i < n; ++i) PrefetchForRead(order.Address(refs[i]));
  if (n > kSmallRange) {
    std::sort(refs, refs + n, order);
    return;
  }
  struct Item {
    uint32_t value;
    uint32_t ref;
  };
  Item items[kSmallRange];
  for (uint64_t i = 0; i < n; ++i) items[i] = Item{order.Value(refs[i], level), refs[i]};
  for (uint64_t i = 1; i < n; ++i) {
    const Item item = items[i];
    uint64_t j = i;
    while (j > 0 && (item.value != items[j - 1].value ? item.value < items[j - 1].value
                                                      : order(item.ref, items[j - 1].ref))) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
  for (uint64_t i = 0; i < n; ++i) refs[i] = items[i].ref;
}

template <class Order>
void SortRange(uint32_t* refs, uint64_t n, int ref_bits, int digit_bits, int level, int depth,
               const Order& order) {
  if (n <= kSmallRange || depth > kMaxDepth) {
    SortSmall(refs, n, level, order);
    return;
  }
  // The first level, from this one on, at which the values of the range
  // differ, and the bits in which they differ there.
  uint32_t diff = 0;
  for (;;) {
    const uint32_t first = order.Value(refs[0], level);
    for (uint64_t i = 0; i < n; ++i) {
      if (i + kPrefetchAhead < n) PrefetchForRead(order.Address(refs[i + kPrefetchAhead]));
      diff |= order.Value(refs[i], level) ^ first;
    }
    if (diff != 0) break;
    if (++level == order.Levels()) {
      std::sort(refs, refs + n, order);  // equal in every value: only the order's last tie-break is left
      return;
    }
  }
  // Smaller ranges get fewer buckets, about four references each. The
  // digit is the highest digit_bits bits in which the values differ; the
  // bits above it are the same throughout the range.
  const int fit = BitWidth(n) - 2;
  if (fit < digit_bits) digit_bits = fit < 4 ? 4 : fit;
  const int top = BitWidth(diff);
  const int shift = top > digit_bits ? top - digit_bits : 0;
  const uint32_t digit_mask = (1u << digit_bits) - 1u;
  const uint32_t ref_mask = (1u << ref_bits) - 1u;
  const uint32_t buckets = 1u << digit_bits;

  // start[b]: where bucket b begins (first its size); next[b]: its fill point.
  uint32_t start[(1u << kMaxDigitBits) + 1] = {};
  uint32_t next[1u << kMaxDigitBits];
  for (uint64_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchForRead(order.Address(refs[i + kPrefetchAhead]));
    const uint32_t digit = (order.Value(refs[i], level) >> shift) & digit_mask;
    refs[i] |= digit << ref_bits;
    ++start[digit + 1];
  }
  for (uint32_t b = 0; b < buckets; ++b) {
    start[b + 1] += start[b];
    next[b] = start[b];
  }
  // Move every reference into its bucket, reading only the tags.
  for (uint32_t b = 0; b < buckets; ++b) {
    while (next[b] < start[b + 1]) {
      uint32_t ref = refs[next[b]];
      uint32_t digit = ref >> ref_bits;
      while (digit != b) {
        std::swap(ref, refs[next[digit]++]);
        digit = ref >> ref_bits;
      }
      refs[next[b]++] = ref;
    }
  }

  for (uint32_t b = 0; b < buckets; ++b) {
    const uint32_t size = start[b + 1] - start[b];
    uint32_t* bucket = refs + start[b];
    for (uint32_t i = 0; i < size; ++i) bucket[i] &= ref_mask;
    if (size < 2) continue;
    if (shift > 0) {
      SortRange(bucket, size, ref_bits, digit_bits, level, depth + 1, order);
    } else if (level + 1 < order.Levels()) {
      // One value at this level: the next level decides.
      SortRange(bucket, size, ref_bits, digit_bits, level + 1, depth + 1, order);
    } else {
      std::sort(bucket, bucket + size, order);
    }
  }
}

}  // namespace ref_sort_detail

// Sorts refs[0..n) by order, where every reference is at most max_ref.
// Order provides:
//   bool operator()(uint32_t a, uint32_t b)  the order (a strict weak order);
//   int Levels()  the number of values that the order begins with;
//   uint32_t Value(uint32_t ref, int level)  for level 0..Levels()-1, such
//       that the order compares Value(., 0) first, then among equal values
//       Value(., 1), and so on: for a and b whose values are equal below
//       level L, Value(a, L) < Value(b, L) implies order(a, b);
//   const void* Address(uint32_t ref)  where the values are read, for
//       prefetching.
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
  SortRange(refs, n, ref_bits, spare < kMaxDigitBits ? spare : kMaxDigitBits, 0, 0, order);
}
