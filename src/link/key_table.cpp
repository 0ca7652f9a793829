#include "link/key_table.h"

#include <chrono>
#include <cstring>

#include "link/linker_steps.h"
#include "link/prefetch.h"
#include "platform/random.h"

const uint64_t* KeyTableTestKey = nullptr;
uint64_t KeyTableSteps = 0;

uint32_t KeyTableBuckets(uint32_t count) { return count > 0 ? count : 1; }

namespace {

// The run's hash key, drawn by the first ResetKeyTable.
struct RunKey {
  bool drawn = false;
  uint64_t word[2] = {0, 0};
};
RunKey run_key;

uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void DrawRunKey() {
  if (PlatformRandomBytes(run_key.word, sizeof run_key.word)) {
    run_key.drawn = true;
    return;
  }
  // No random source: the clock and where this run's stack lies, which
  // nobody posting a message knows either. The bound on a bucket's work
  // holds whatever the key.
  const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ticks));
  run_key.word[0] = SplitMix(ticks ^ SplitMix(place));
  run_key.word[1] = SplitMix(run_key.word[0] ^ place);
  run_key.drawn = true;
}

}  // namespace

namespace {

// Links, in bucket and chain words: the hash of the entry linked to in the
// high half; in the low half the entry, with kLast set when its chain ends
// there. kEmpty: a bucket without entries. A link whose low half is
// kTreeLink holds the root of a tree in its high half.
constexpr uint32_t kLast = 0x80000000u;
constexpr uint64_t kEmpty = ~0ull;
constexpr uint32_t kTreeLink = 0x7FFFFFFFu;

}  // namespace

void ResetKeyTable(KeyTable* table, const uint8_t* keys, uint32_t key_size, uint64_t* chain, uint64_t* buckets,
                   uint32_t count) {
  table->keys = keys;
  table->key_size = key_size;
  table->chain = chain;
  table->buckets = buckets;
  table->bucket_count = KeyTableBuckets(count);
  for (uint32_t b = 0; b < table->bucket_count; ++b) buckets[b] = kEmpty;
  if (KeyTableTestKey != nullptr) {
    table->hash_key[0] = KeyTableTestKey[0];
    table->hash_key[1] = KeyTableTestKey[1];
    return;
  }
  if (!run_key.drawn) DrawRunKey();
  table->hash_key[0] = run_key.word[0];
  table->hash_key[1] = run_key.word[1];
}

namespace {

// SipHash-1-3: one round per eight key bytes, three to finish.
inline uint64_t Rotate(uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  SipState(const uint64_t key[2])
      : v0(key[0] ^ 0x736F6D6570736575ull),
        v1(key[1] ^ 0x646F72616E646F6Dull),
        v2(key[0] ^ 0x6C7967656E657261ull),
        v3(key[1] ^ 0x7465646279746573ull) {}
  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }
  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
  uint64_t Finish() {
    v2 ^= 0xFF;
    Round();
    Round();
    Round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Little-endian words, whatever the machine: the hash of a key is the
// same on every platform.
inline uint64_t Load64(const uint8_t* p) {
  return static_cast<uint64_t>(Load32LE(p)) | static_cast<uint64_t>(Load32LE(p + 4)) << 32;
}

// size: a multiple of 4. A constant size (the MSGID keys', the default
// subject keys') lets the compiler unroll the rounds.
inline uint64_t SipHash13(const uint64_t key[2], const uint8_t* p, uint32_t size) {
  SipState s(key);
  uint32_t at = 0;
  for (; at + 8 <= size; at += 8) s.Absorb(Load64(p + at));
  uint64_t last = static_cast<uint64_t>(size & 0xFF) << 56;
  if (at < size) last |= Load32LE(p + at);
  s.Absorb(last);
  return s.Finish();
}

}  // namespace

uint32_t HashKey(const KeyTable& table, const uint8_t* key) {
  uint64_t h;
  switch (table.key_size) {
    case 28: h = SipHash13(table.hash_key, key, 28); break;
    case 16: h = SipHash13(table.hash_key, key, 16); break;
    default: h = SipHash13(table.hash_key, key, table.key_size); break;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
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

// The trees. A bucket word whose low half is kTreeLink holds the root of
// a left-leaning red-black tree of the bucket's entries, ordered by their
// key bytes; the chain word of an entry holds its left subtree in the high
// half (with the top bit set when the link to it from its parent is red)
// and its right subtree in the low half. kNil, no message number, ends a
// branch.
constexpr uint32_t kNil = 0x7FFFFFFFu;
constexpr uint32_t kRed = 0x80000000u;

// A total order of keys (memcmp's order would do as well; this one
// compares eight bytes at a time): <0, 0, >0.
inline int CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t size) {
  uint32_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return x < y ? -1 : 1;
  }
  if (at < size) {
    uint32_t x, y;
    std::memcpy(&x, a + at, 4);
    std::memcpy(&y, b + at, 4);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

struct Tree {
  KeyTable* table;
  const uint8_t* Key(uint32_t m) const { return table->keys + static_cast<uint64_t>(m) * table->key_size; }
  uint32_t Left(uint32_t m) const { return static_cast<uint32_t>(table->chain[m] >> 32) & ~kRed; }
  uint32_t Right(uint32_t m) const { return static_cast<uint32_t>(table->chain[m]); }
  bool IsRed(uint32_t m) const { return m != kNil && (table->chain[m] >> 32 & kRed) != 0; }
  void Set(uint32_t m, uint32_t left, uint32_t right, bool red) {
    table->chain[m] = static_cast<uint64_t>(left | (red ? kRed : 0)) << 32 | right;
  }
  void SetLeft(uint32_t m, uint32_t left) { Set(m, left, Right(m), IsRed(m)); }
  void SetRight(uint32_t m, uint32_t right) { Set(m, Left(m), right, IsRed(m)); }
  void SetRed(uint32_t m, bool red) { Set(m, Left(m), Right(m), red); }

  uint32_t RotateLeft(uint32_t h) {
    const uint32_t x = Right(h);
    const bool red = IsRed(h);
    SetRight(h, Left(x));
    SetRed(h, true);
    Set(x, h, Right(x), red);
    return x;
  }
  uint32_t RotateRight(uint32_t h) {
    const uint32_t x = Left(h);
    const bool red = IsRed(h);
    SetLeft(h, Right(x));
    SetRed(h, true);
    Set(x, Left(x), h, red);
    return x;
  }
  // Inserts m into the subtree at h; returns the subtree's new root. The
  // depth is below 2 log2(messages) + 2, so the recursion stays shallow.
  uint32_t Insert(uint32_t h, uint32_t m, const uint8_t* key, uint64_t* steps) {
    if (h == kNil) {
      Set(m, kNil, kNil, true);
      return m;
    }
    ++*steps;
    if (CompareKeys(key, Key(h), table->key_size) < 0) {
      SetLeft(h, Insert(Left(h), m, key, steps));
    } else {
      SetRight(h, Insert(Right(h), m, key, steps));
    }
    if (IsRed(Right(h)) && !IsRed(Left(h))) h = RotateLeft(h);
    if (IsRed(Left(h)) && IsRed(Left(Left(h)))) h = RotateRight(h);
    if (IsRed(Left(h)) && IsRed(Right(h))) {
      SetRed(h, true);
      SetRed(Left(h), false);
      SetRed(Right(h), false);
    }
    return h;
  }
  uint32_t InsertAtRoot(uint32_t root, uint32_t m, uint64_t* steps) {
    root = Insert(root, m, Key(m), steps);
    SetRed(root, false);
    return root;
  }
};

uint32_t FindInTree(const KeyTable& table, uint32_t m, const uint8_t* key, uint64_t* steps) {
  while (m != kNil) {
    ++*steps;
    const uint8_t* at = table.keys + static_cast<uint64_t>(m) * table.key_size;
    const int order = CompareKeys(key, at, table.key_size);
    if (order == 0) return m;
    const uint64_t links = table.chain[m];
    m = order < 0 ? static_cast<uint32_t>(links >> 32) & ~kRed : static_cast<uint32_t>(links);
  }
  return kNoMessage;
}

}  // namespace

uint32_t FindKey(const KeyTable& table, const uint8_t* key, uint32_t hash) {
  uint64_t link = table.buckets[KeyTableBucket(table, hash)];
  uint64_t steps = 1;
  uint32_t found = kNoMessage;
  if (link == kEmpty) {
  } else if (static_cast<uint32_t>(link) == kTreeLink) {
    found = FindInTree(table, static_cast<uint32_t>(link >> 32), key, &steps);
  } else {
    for (;;) {
      const uint32_t target = static_cast<uint32_t>(link);
      const uint32_t m = target & ~kLast;
      if (static_cast<uint32_t>(link >> 32) == hash) {
        ++steps;
        if (SameKey(table.keys + static_cast<uint64_t>(m) * table.key_size, key, table.key_size)) {
          found = m;
          break;
        }
      }
      if ((target & kLast) != 0) break;
      ++steps;
      link = table.chain[m];
    }
  }
  KeyTableSteps += steps;
  return found;
}

void InsertKey(KeyTable* table, uint32_t message, uint32_t hash) {
  uint64_t* head = &table->buckets[KeyTableBucket(*table, hash)];
  Tree tree{table};
  uint64_t steps = 0;
  if (*head == kEmpty) {
    *head = static_cast<uint64_t>(hash) << 32 | message | kLast;
    KeyTableSteps += 1;
    return;
  }
  if (static_cast<uint32_t>(*head) == kTreeLink) {
    const uint32_t root = tree.InsertAtRoot(static_cast<uint32_t>(*head >> 32), message, &steps);
    *head = static_cast<uint64_t>(root) << 32 | kTreeLink;
    KeyTableSteps += steps;
    return;
  }
  // A full chain becomes a tree of its entries and the new one.
  uint32_t entries[kChainLimit];
  uint32_t length = 0;
  for (uint64_t link = *head; length < kChainLimit; link = table->chain[entries[length - 1]]) {
    const uint32_t target = static_cast<uint32_t>(link);
    entries[length++] = target & ~kLast;
    if ((target & kLast) != 0) break;
  }
  steps += length;
  if (length < kChainLimit) {
    table->chain[message] = *head;
    *head = static_cast<uint64_t>(hash) << 32 | message;
    KeyTableSteps += steps;
    return;
  }
  uint32_t root = kNil;
  for (uint32_t k = 0; k < length; ++k) root = tree.InsertAtRoot(root, entries[k], &steps);
  root = tree.InsertAtRoot(root, message, &steps);
  *head = static_cast<uint64_t>(root) << 32 | kTreeLink;
  KeyTableSteps += steps;
}

void PrefetchBucket(const KeyTable& table, uint32_t hash) {
  PrefetchForRead(&table.buckets[KeyTableBucket(table, hash)]);
}

void PrefetchFirstEntry(const KeyTable& table, uint32_t hash) {
  const uint64_t link = table.buckets[KeyTableBucket(table, hash)];
  if (link == kEmpty) return;
  uint32_t m = static_cast<uint32_t>(link);
  if (m == kTreeLink) {
    m = static_cast<uint32_t>(link >> 32);
  } else if (static_cast<uint32_t>(link >> 32) != hash) {
    if ((m & kLast) == 0) PrefetchForRead(&table.chain[m]);
    return;
  }
  m &= ~kLast;
  PrefetchForRead(table.keys + static_cast<uint64_t>(m) * table.key_size);
}
