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

uint32_t HashKey(const KeyTable& table, const uint8_t* key) {
  // Four bytes at a time, each word multiplied into the sum: keys that
  // differ in any byte land in different buckets nearly always.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint32_t at = 0; at < table.key_size; at += 4) {
    uint32_t word;
    std::memcpy(&word, key + at, 4);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h >> 32);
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
