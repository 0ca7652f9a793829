#include "link/key_table.h"

#include <cstring>

#include "link/linker_steps.h"
#include "link/prefetch.h"

uint32_t KeyTableBuckets(uint32_t count) {
  uint32_t buckets = 1;
  while (buckets < count) buckets <<= 1;
  return buckets;
}

void ResetKeyTable(KeyTable* table, const uint8_t* keys, uint32_t key_size, uint64_t* chain, uint32_t* buckets,
                   uint32_t count) {
  table->keys = keys;
  table->key_size = key_size;
  table->chain = chain;
  table->buckets = buckets;
  const uint32_t bucket_count = KeyTableBuckets(count);
  table->bucket_mask = bucket_count - 1;
  for (uint32_t b = 0; b < bucket_count; ++b) buckets[b] = kNoMessage;
}

namespace {

// One constant a 32-bit word of a key, odd and with bits all over the word
// (splitmix64 of the word's place); keys longer than the table reuse it
// from the start, which costs at most some extra hash matches.
constexpr int kHashConstants = 32;

constexpr uint64_t SplitMix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct HashConstants {
  uint32_t word[kHashConstants];
  constexpr HashConstants() : word() {
    for (int i = 0; i < kHashConstants; ++i) word[i] = static_cast<uint32_t>(SplitMix(0x9E3779B97F4A7C15ull * (i + 1))) | 1u;
  }
};
constexpr HashConstants kHash;

}  // namespace

uint32_t HashKey(const KeyTable& table, const uint8_t* key) {
  // Two 32-bit words at a time, each plus a constant of its own, multiplied
  // into a 64-bit product; the products are summed (the NH construction)
  // and the sum is mixed once. The products do not wait for each other: a
  // 28-byte key takes four multiplications side by side and two for the
  // mix, where one chain of seven multiplications each waiting for the one
  // before took 7% of a second Reply run.
  uint64_t sum = table.key_size;
  const uint32_t words = table.key_size / 4;
  uint32_t at = 0;
  for (; at + 2 <= words; at += 2) {
    uint32_t a, b;
    std::memcpy(&a, key + 4 * at, 4);
    std::memcpy(&b, key + 4 * at + 4, 4);
    sum += static_cast<uint64_t>(a + kHash.word[at % kHashConstants]) *
           static_cast<uint64_t>(b + kHash.word[(at + 1) % kHashConstants]);
  }
  if (at < words) {
    uint32_t a;
    std::memcpy(&a, key + 4 * at, 4);
    sum += static_cast<uint64_t>(a + kHash.word[at % kHashConstants]) * kHash.word[(at + 1) % kHashConstants];
  }
  sum = (sum ^ (sum >> 32)) * 0xFF51AFD7ED558CCDull;
  sum = (sum ^ (sum >> 29)) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(sum >> 32);
}

namespace {

inline bool SameKey(const uint8_t* a, const uint8_t* b, uint32_t size) {
  uint32_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return false;
  }
  if (at < size) {
    uint32_t x, y;
    std::memcpy(&x, a + at, 4);
    std::memcpy(&y, b + at, 4);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

uint32_t FindKey(const KeyTable& table, const uint8_t* key, uint32_t hash) {
  uint32_t m = table.buckets[hash & table.bucket_mask];
  while (m != kNoMessage) {
    const uint64_t link = table.chain[m];
    if (static_cast<uint32_t>(link >> 32) == hash &&
        SameKey(table.keys + static_cast<uint64_t>(m) * table.key_size, key, table.key_size)) {
      return m;
    }
    m = static_cast<uint32_t>(link);
  }
  return kNoMessage;
}

void InsertKey(KeyTable* table, uint32_t message, uint32_t hash) {
  uint32_t* head = &table->buckets[hash & table->bucket_mask];
  table->chain[message] = static_cast<uint64_t>(hash) << 32 | *head;
  *head = message;
}

void PrefetchBucket(const KeyTable& table, uint32_t hash) { PrefetchForRead(&table.buckets[hash & table.bucket_mask]); }

void PrefetchFirstEntry(const KeyTable& table, uint32_t hash) {
  const uint32_t m = table.buckets[hash & table.bucket_mask];
  if (m == kNoMessage) return;
  PrefetchForRead(&table.chain[m]);
  PrefetchForRead(table.keys + static_cast<uint64_t>(m) * table.key_size);
}
