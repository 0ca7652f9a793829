// A hash table that finds, among messages, the first one inserted with a
// given key: the reply-chain linker's MSGID keys, or REPLY keys, or the
// subject linker's subject keys. Keys are byte strings of one fixed size
// (a multiple of 4), compared whole: callers clear the bytes a key does not
// use. The table does not copy keys: keys[m x key_size] is the key of
// message m, kept by the caller for as long as the table is used.
//
// Keys come from posted messages, so anybody can choose them. The hash is
// SipHash-1-3 under a key drawn from the operating system's random source
// once a run: which keys share a bucket cannot be known from outside the
// run. And whatever the hash does, a bucket costs little: a chain that
// grows to kChainLimit entries becomes a balanced tree of those keys
// (ordered by their bytes), so that no lookup or insertion visits more than
// kChainLimit entries of a chain or 2 log2(messages) of a tree. Which
// bucket a key lands in decides nothing but speed: FindKey's answer is the
// same for every hash key.
//
// A lookup is meant to cost one cache line where it can: every link, the
// bucket word as well as an entry's chain word, carries the hash of the
// entry it leads to and says whether that entry ends its chain. A lookup
// reads the bucket word, and a key only when the hash beside it is the one
// sought; a chain word only when the chain goes on. A key not in the table
// whose bucket is empty or holds one entry (three buckets in four, with as
// many buckets as messages) costs the bucket word alone. (The first
// version kept bare chain heads and the hashes in the entries: a lookup
// read the head, then the entry's chain word, then the key.) In a tree,
// chain[m] holds m's two subtrees instead. The table takes 16 bytes a
// message besides the keys.
#pragma once

#include <cstdint>

struct KeyTable {
  const uint8_t* keys = nullptr;
  uint32_t key_size = 0;
  uint64_t* chain = nullptr;    // one per message: the link to the next entry (or a tree's links)
  uint64_t* buckets = nullptr;  // bucket_count links to the first entry (or a tree's root)
  uint32_t bucket_count = 0;
  uint64_t hash_key[2] = {0, 0};  // the run's SipHash key
};

// The longest chain; the next insertion into it makes the bucket a tree.
constexpr uint32_t kChainLimit = 16;

// The number of bucket words for a table of count messages: count, and at
// least 1.
uint32_t KeyTableBuckets(uint32_t count);

// The bucket of a hash: its place in 0..bucket_count, from its high bits.
inline uint32_t KeyTableBucket(const KeyTable& table, uint32_t hash) {
  return static_cast<uint32_t>(static_cast<uint64_t>(hash) * table.bucket_count >> 32);
}

// Sets up an empty table over keys of key_size bytes; chain has room for
// the messages (fewer than 2^31 - 1), buckets for KeyTableBuckets(count)
// words. The first table of a run draws the run's hash key.
void ResetKeyTable(KeyTable* table, const uint8_t* keys, uint32_t key_size, uint64_t* chain, uint64_t* buckets,
                   uint32_t count);

// The hash of a key of table->key_size bytes.
uint32_t HashKey(const KeyTable& table, const uint8_t* key);

// The first message inserted whose key equals key (hash: HashKey of key),
// or kNoMessage.
uint32_t FindKey(const KeyTable& table, const uint8_t* key, uint32_t hash);

// Inserts message, whose key (hash: HashKey of it) is not in the table yet.
void InsertKey(KeyTable* table, uint32_t message, uint32_t hash);

// Hints for a lookup of hash that is to come: PrefetchBucket asks for its
// bucket word; PrefetchFirstEntry, once that has arrived, for what the
// lookup reads next: the first entry's key when its hash is the one
// sought, else its chain word when the chain goes on. Lookups in a loop that issue these one and
// two steps ahead wait far less for memory.
void PrefetchBucket(const KeyTable& table, uint32_t hash);
void PrefetchFirstEntry(const KeyTable& table, uint32_t hash);

// For tests: when set, the tables set up from then on hash under these two
// words instead of the run's random key, so that a test can aim keys at
// one bucket. The program never sets it.
extern const uint64_t* KeyTableTestKey;

// The entries of chains and trees visited by FindKey and InsertKey, and one
// for every bucket looked at, since the program started: the work of the
// table, which tests compare between inputs.
extern uint64_t KeyTableSteps;
