// Micro-benchmark of the subject normaliser. Bytes per second count the
// subject text up to its zero byte (the whole 72 bytes when there is none).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/subject_key.h"

namespace {

struct Field {
  uint8_t bytes[kSubjectFieldSize];
};

// Subjects as echomail has them: most with one or two reply prefixes, some
// long enough to fill the field without a zero byte.
std::vector<Field> MakeSubjects(uint64_t* text_bytes) {
  const char* prefixes[] = {"", "Re: ", "Re: ", "Re: ", "RE: ", "Re^2: ", "Re[3]: ", "Re: Re: ", "Ha: "};
  const char* topics[] = {"New nodelist is out", "Problem with tosser", "Binkp sessions fail at night",
                          "Echo rules", "Hello all", "Who uses Squish bases", "Packet password mismatch",
                          "Dupes from uplink", "Codepage   question", "Linking messages by subject"};
  std::vector<Field> out(4096);
  *text_bytes = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    char text[160];
    if (i % 50 == 0) {
      std::snprintf(text, sizeof text, "Re: %s and a very long tail of words that fills the whole field %zu",
                    topics[i % 10], i);
    } else {
      std::snprintf(text, sizeof text, "%s%s #%zu", prefixes[i % 9], topics[(i / 9) % 10], i);
    }
    std::memset(out[i].bytes, 0, kSubjectFieldSize);
    size_t n = std::strlen(text);
    if (n > kSubjectFieldSize) n = kSubjectFieldSize;
    std::memcpy(out[i].bytes, text, n);
    *text_bytes += n;
  }
  return out;
}

void KeyAll(benchmark::State& state, int32_t limit, bool fold) {
  InitSubjectKeys(limit, fold);
  uint64_t text_bytes = 0;
  const std::vector<Field> subjects = MakeSubjects(&text_bytes);
  uint8_t key[kSubjectFieldSize];
  for (auto _ : state) {
    for (const Field& f : subjects) {
      int length = MakeSubjectKey(f.bytes, key);
      benchmark::DoNotOptimize(length);
      benchmark::DoNotOptimize(key);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * subjects.size()));
}

void BM_MakeSubjectKey_Limit15(benchmark::State& state) { KeyAll(state, 0, false); }
void BM_MakeSubjectKey_Limit72(benchmark::State& state) { KeyAll(state, 72, false); }
void BM_MakeSubjectKey_Limit72Fold(benchmark::State& state) { KeyAll(state, 72, true); }

}  // namespace

BENCHMARK(BM_MakeSubjectKey_Limit15);
BENCHMARK(BM_MakeSubjectKey_Limit72);
BENCHMARK(BM_MakeSubjectKey_Limit72Fold);
