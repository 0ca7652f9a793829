// The key table behind both linkers' grouping: it must find exactly the
// message whose key equals the one sought, whatever the hashes do.
#include "link/key_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/linker_steps.h"

namespace {

constexpr uint32_t kKeySize = 12;

struct Table {
  explicit Table(uint32_t count)
      : keys(count * kKeySize), chain(count), buckets(KeyTableBuckets(count)) {
    ResetKeyTable(&table, keys.data(), kKeySize, chain.data(), buckets.data(), count);
  }
  void SetKey(uint32_t m, const char* text) {
    std::memset(&keys[m * kKeySize], 0, kKeySize);
    std::memcpy(&keys[m * kKeySize], text, std::strlen(text));
  }
  std::vector<uint8_t> Key(const char* text) const {
    std::vector<uint8_t> key(kKeySize, 0);
    std::memcpy(key.data(), text, std::strlen(text));
    return key;
  }
  std::vector<uint8_t> keys;
  std::vector<uint64_t> chain;
  std::vector<uint32_t> buckets;
  KeyTable table;
};

// Keys that share their hash (and so their bucket and their hash word) are
// told apart by their bytes, also when they differ only in the last word.
TEST(KeyTableTest, KeysWithTheSameHashAreToldApartByTheirBytes) {
  Table t(8);
  const char* texts[] = {"1:2/3", "1:2/4", "1:2/3 x", "12345678abc", "12345678abd"};
  const uint32_t kSameHash = 0x5EED5EEDu;
  for (uint32_t m = 0; m < 5; ++m) {
    t.SetKey(m, texts[m]);
    EXPECT_EQ(kNoMessage, FindKey(t.table, &t.keys[m * kKeySize], kSameHash)) << texts[m];
    InsertKey(&t.table, m, kSameHash);
  }
  for (uint32_t m = 0; m < 5; ++m) EXPECT_EQ(m, FindKey(t.table, t.Key(texts[m]).data(), kSameHash)) << texts[m];
  EXPECT_EQ(kNoMessage, FindKey(t.table, t.Key("1:2/5").data(), kSameHash));
  // The same key sought with another hash is not in the table under it.
  EXPECT_EQ(kNoMessage, FindKey(t.table, t.Key("1:2/3").data(), kSameHash ^ 1u));
}

// With real hashes every key is found, and only its own message.
TEST(KeyTableTest, EveryKeyIsFoundUnderItsHash) {
  const uint32_t n = 5000;
  Table t(n);
  for (uint32_t m = 0; m < n; ++m) {
    const std::string text = "2:" + std::to_string(m % 2500) + "/" + std::to_string(m / 2500);
    t.SetKey(m, text.c_str());
    InsertKey(&t.table, m, HashKey(t.table, &t.keys[m * kKeySize]));
  }
  for (uint32_t m = 0; m < n; ++m) {
    const uint8_t* key = &t.keys[m * kKeySize];
    EXPECT_EQ(m, FindKey(t.table, key, HashKey(t.table, key)));
  }
}

TEST(KeyTableTest, AtLeastAsManyBucketsAsMessages) {
  const struct { uint32_t count, buckets; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {500, 512}, {1024, 1024}, {1025, 2048}};
  for (const auto& c : cases) EXPECT_EQ(c.buckets, KeyTableBuckets(c.count)) << c.count;
}

}  // namespace
