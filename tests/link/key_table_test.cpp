// The key table behind both linkers' grouping: it must find exactly the
// message whose key equals the one sought, whatever the hashes do, and no
// bucket may cost more than a bounded walk, however many keys land in it.
#include "link/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "link/linker_steps.h"

namespace {

constexpr uint32_t kKeySize = 12;
const uint64_t kFixedKey[2] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};

// Sets the test key for the tables a test sets up; the run's own key again
// afterwards.
class FixedHashKey {
 public:
  explicit FixedHashKey(const uint64_t* key) { KeyTableTestKey = key; }
  ~FixedHashKey() { KeyTableTestKey = nullptr; }
};

struct Table {
  explicit Table(uint32_t count, uint32_t key_size = kKeySize)
      : size(key_size), keys(count * key_size), chain(count), buckets(KeyTableBuckets(count)) {
    ResetKeyTable(&table, keys.data(), size, chain.data(), buckets.data(), count);
  }
  void SetKey(uint32_t m, const std::string& text) {
    std::memset(&keys[m * size], 0, size);
    std::memcpy(&keys[m * size], text.data(), text.size());
  }
  std::vector<uint8_t> Key(const std::string& text) const {
    std::vector<uint8_t> key(size, 0);
    std::memcpy(key.data(), text.data(), text.size());
    return key;
  }
  const uint8_t* At(uint32_t m) const { return &keys[m * size]; }
  uint32_t size;
  std::vector<uint8_t> keys;
  std::vector<uint64_t> chain;
  std::vector<uint64_t> buckets;
  KeyTable table;
};

std::string Text(uint32_t m) { return "2:" + std::to_string(m % 2500) + "/" + std::to_string(m / 2500); }

// Keys that share their hash (and so their bucket and their hash word) are
// told apart by their bytes, also when they differ only in the last word;
// with more of them than a chain holds, in the tree the bucket becomes.
TEST(KeyTableTest, KeysWithTheSameHashAreToldApartByTheirBytes) {
  const std::vector<std::string> texts = {"1:2/3", "1:2/4", "1:2/3 x", "12345678abc", "12345678abd"};
  for (uint32_t extra : {0u, kChainLimit, 3 * kChainLimit}) {
    std::vector<std::string> all = texts;
    for (uint32_t k = 0; k < extra; ++k) all.push_back("pad " + std::to_string(k));
    Table t(static_cast<uint32_t>(all.size()));
    const uint32_t kSameHash = 0x5EED5EEDu;
    for (uint32_t m = 0; m < all.size(); ++m) {
      t.SetKey(m, all[m]);
      EXPECT_EQ(kNoMessage, FindKey(t.table, t.At(m), kSameHash)) << all[m];
      InsertKey(&t.table, m, kSameHash);
    }
    for (uint32_t m = 0; m < all.size(); ++m) EXPECT_EQ(m, FindKey(t.table, t.Key(all[m]).data(), kSameHash)) << all[m];
    EXPECT_EQ(kNoMessage, FindKey(t.table, t.Key("1:2/5").data(), kSameHash)) << extra;
    // In a chain, the hash beside an entry decides before its key is read:
    // the same key sought with another hash is not in the table under it.
    // (A tree compares keys alone.)
    if (extra == 0) {
      EXPECT_EQ(kNoMessage, FindKey(t.table, t.Key("1:2/3").data(), kSameHash ^ 1u));
    }
  }
}

// With real hashes every key is found, and only its own message, under any
// hash key.
TEST(KeyTableTest, EveryKeyIsFoundUnderItsHash) {
  const uint64_t other_key[2] = {1, 2};
  for (const uint64_t* key : {static_cast<const uint64_t*>(nullptr), kFixedKey, other_key}) {
    FixedHashKey fixed(key);
    const uint32_t n = 5000;
    Table t(n);
    for (uint32_t m = 0; m < n; ++m) {
      t.SetKey(m, Text(m));
      InsertKey(&t.table, m, HashKey(t.table, t.At(m)));
    }
    for (uint32_t m = 0; m < n; ++m) EXPECT_EQ(m, FindKey(t.table, t.At(m), HashKey(t.table, t.At(m))));
    const std::vector<uint8_t> absent = t.Key("3:1/1");
    EXPECT_EQ(kNoMessage, FindKey(t.table, absent.data(), HashKey(t.table, absent.data())));
  }
}

// The hash depends on the hash key (so that nobody who does not know the
// run's key can aim keys at a bucket) and on every byte of the key.
TEST(KeyTableTest, TheHashDependsOnTheHashKeyAndOnEveryByte) {
  const uint64_t other_key[2] = {kFixedKey[0] ^ 1u, kFixedKey[1]};
  for (uint32_t size : {4u, 12u, 16u, 28u, 76u}) {
    std::vector<uint8_t> key(size, 0x41);
    uint32_t first, second;
    {
      FixedHashKey fixed(kFixedKey);
      Table t(1, size);
      first = HashKey(t.table, key.data());
      for (uint32_t at = 0; at < size; ++at) {
        std::vector<uint8_t> changed = key;
        changed[at] ^= 0x80;
        EXPECT_NE(first, HashKey(t.table, changed.data())) << size << " " << at;
      }
    }
    {
      FixedHashKey fixed(other_key);
      Table t(1, size);
      second = HashKey(t.table, key.data());
    }
    EXPECT_NE(first, second) << size;
  }
}

// The work of n keys that all land in one bucket: at most a chain's worth
// and a tree's depth for each, where a plain chain would cost n x n / 2.
uint64_t Bound(uint32_t n) {
  const uint64_t depth = 2 * static_cast<uint64_t>(std::ceil(std::log2(n))) + 2;
  return static_cast<uint64_t>(n) * 2 * (1 + kChainLimit + depth);
}

// Whatever the hash: every key under one hash costs each lookup and each
// insertion a walk of a tree, not of every key entered before.
TEST(KeyTableTest, OneHashForEveryKeyCostsATreeWalkPerKey) {
  const uint32_t n = 30000;
  Table t(n);
  const uint32_t kSameHash = 0x12345678u;
  const uint64_t before = KeyTableSteps;
  for (uint32_t m = 0; m < n; ++m) {
    t.SetKey(m, Text(m));
    ASSERT_EQ(kNoMessage, FindKey(t.table, t.At(m), kSameHash)) << m;
    InsertKey(&t.table, m, kSameHash);
  }
  for (uint32_t m = 0; m < n; ++m) ASSERT_EQ(m, FindKey(t.table, t.At(m), kSameHash)) << m;
  const uint64_t steps = KeyTableSteps - before;
  EXPECT_LE(steps, Bound(n) + static_cast<uint64_t>(n) * (Bound(n) / n / 2));
  EXPECT_LT(steps, static_cast<uint64_t>(n) * n / 20) << "the bucket's walks grow with its keys";
}

// With the test key known, keys aimed at one bucket (each found by trying
// serials until its hash lands there) cost no more than that either.
TEST(KeyTableTest, KeysAimedAtOneBucketUnderTheTestKeyCostATreeWalkPerKey) {
  FixedHashKey fixed(kFixedKey);
  const uint32_t n = 2000;
  Table t(n, 16);
  std::vector<uint32_t> hashes;
  uint32_t serial = 0;
  for (uint32_t m = 0; m < n; ++m) {
    uint32_t hash;
    do {
      t.SetKey(m, "1:1/1 " + std::to_string(serial++));
      hash = HashKey(t.table, t.At(m));
    } while (KeyTableBucket(t.table, hash) != 0);
    hashes.push_back(hash);
  }
  const uint64_t before = KeyTableSteps;
  for (uint32_t m = 0; m < n; ++m) {
    ASSERT_EQ(kNoMessage, FindKey(t.table, t.At(m), hashes[m])) << m;
    InsertKey(&t.table, m, hashes[m]);
  }
  for (uint32_t m = 0; m < n; ++m) ASSERT_EQ(m, FindKey(t.table, t.At(m), hashes[m])) << m;
  const uint64_t steps = KeyTableSteps - before;
  EXPECT_LE(steps, Bound(n));
  EXPECT_LT(steps, static_cast<uint64_t>(n) * n / 20);
}

// As many buckets as messages, and every hash falls into one of them.
TEST(KeyTableTest, AsManyBucketsAsMessagesEachReachedByHashes) {
  const struct { uint32_t count, buckets; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {500, 500}, {1025, 1025}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.buckets, KeyTableBuckets(c.count)) << c.count;
    Table t(c.count);
    std::vector<bool> reached(c.buckets, false);
    for (uint32_t h = 0; h < 20000; ++h) reached[KeyTableBucket(t.table, h * 214783u)] = true;
    EXPECT_EQ(static_cast<uint32_t>(reached.size()), static_cast<uint32_t>(std::count(reached.begin(), reached.end(), true))) << c.count;
    EXPECT_EQ(0u, KeyTableBucket(t.table, 0));
    EXPECT_EQ(c.buckets - 1, KeyTableBucket(t.table, 0xFFFFFFFFu));
  }
}

}  // namespace
