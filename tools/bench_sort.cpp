// Micro-benchmark of the key sort step of reply-chain linking: 2 x n
// references into n records of 112 bytes holding two LinkKeys each, sorted
// by key number, key text, umsgid and reference, once with SortReferences
// (what the linker uses) and once with a plain std::sort for comparison.
// Items per second count references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "link/kludge_scanner.h"
#include "link/ref_sort.h"

namespace {

struct Record {  // the layout of a reply-chain work record
  uint32_t words[11];
  LinkKey reply_key;
  LinkKey msgid_key;
  uint32_t last;
};
static_assert(sizeof(Record) == 112, "a work record is 112 bytes");

struct Keys {
  std::vector<Record> records;
  std::vector<uint32_t> refs;
};

// Keys as a base gives them: most answers match an id, a share of keys are
// empty (thread starts have no REPLY), serials spread like clock values.
Keys MakeKeys(uint32_t n) {
  Keys k;
  k.records.resize(n);
  std::mt19937 rng(n);
  for (uint32_t i = 0; i < n; ++i) {
    Record& r = k.records[i];
    std::memset(&r, 0, sizeof r);
    r.msgid_key.id_value = 0x61000000u + i * 37u;
    std::snprintf(reinterpret_cast<char*>(r.msgid_key.id_text), kLinkKeyTextSize, "2:50%02u/%u", i % 97, i % 991);
    r.msgid_key.umsgid = i + 1;
    r.reply_key.umsgid = i + 1;
    if (i > 0 && rng() % 100 >= 15) {
      const uint32_t parent = i - 1 - rng() % std::min<uint32_t>(i, 2000);
      r.reply_key.id_value = 0x61000000u + parent * 37u;
      std::memcpy(r.reply_key.id_text, k.records[parent].msgid_key.id_text, kLinkKeyTextSize);
    }
  }
  k.refs.resize(2 * static_cast<size_t>(n));
  return k;
}

inline const LinkKey* KeyOf(const std::vector<Record>& records, uint32_t ref) {
  const Record& r = records[ref >> 1];
  return (ref & 1u) != 0 ? &r.msgid_key : &r.reply_key;
}

struct ByKey {
  const std::vector<Record>* records;
  bool operator()(uint32_t a, uint32_t b) const {
    const LinkKey* ka = KeyOf(*records, a);
    const LinkKey* kb = KeyOf(*records, b);
    if (ka->id_value != kb->id_value) return ka->id_value < kb->id_value;
    const int c = std::strncmp(reinterpret_cast<const char*>(ka->id_text),
                               reinterpret_cast<const char*>(kb->id_text), kLinkKeyTextSize);
    if (c != 0) return c < 0;
    if (ka->umsgid != kb->umsgid) return ka->umsgid < kb->umsgid;
    return a < b;
  }
  int Levels() const { return 8; }
  uint32_t Value(uint32_t ref, int level) const {
    const LinkKey* k = KeyOf(*records, ref);
    if (level == 0) return k->id_value;
    if (level == 7) return k->umsgid;
    uint32_t v = 0;
    bool ended = false;
    for (int i = 0; i < 4 * level; ++i) {
      if (k->id_text[i] == 0) ended = true;
      if (i >= 4 * (level - 1)) v = v << 8 | (ended ? 0u : k->id_text[i]);
    }
    return v;
  }
  const void* Address(uint32_t ref) const { return KeyOf(*records, ref); }
};

// The list as the scan leaves it: two references per message, file order.
void Refill(Keys* k) {
  for (uint32_t i = 0; i < k->records.size(); ++i) {
    k->refs[2 * i] = 2 * i + 1;
    k->refs[2 * i + 1] = 2 * i;
  }
}

void BM_KeySort_SortReferences(benchmark::State& state) {
  Keys k = MakeKeys(static_cast<uint32_t>(state.range(0)));
  const ByKey order{&k.records};
  for (auto _ : state) {
    state.PauseTiming();
    Refill(&k);
    state.ResumeTiming();
    SortReferences(k.refs.data(), k.refs.size(), static_cast<uint32_t>(k.refs.size() - 1), order);
    benchmark::DoNotOptimize(k.refs.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * k.refs.size()));
}

void BM_KeySort_StdSort(benchmark::State& state) {
  Keys k = MakeKeys(static_cast<uint32_t>(state.range(0)));
  const ByKey order{&k.records};
  for (auto _ : state) {
    state.PauseTiming();
    Refill(&k);
    state.ResumeTiming();
    std::sort(k.refs.begin(), k.refs.end(), order);
    benchmark::DoNotOptimize(k.refs.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * k.refs.size()));
}

}  // namespace

BENCHMARK(BM_KeySort_SortReferences)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySort_StdSort)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
