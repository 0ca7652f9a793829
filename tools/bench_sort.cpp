// linkbench, the sort step: 1,000,000 and 100,000 packed messages (frame
// offset, umsgid) as a base whose frames were partly reused leaves them
// (one frame in twenty out of place), put in frame order once with
// SortByHighHalf, what both linkers use, and once with std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "link/linker_steps.h"

namespace {

std::vector<uint64_t> MixedFrames(uint32_t n) {
  std::mt19937 rng(n);
  std::vector<uint64_t> messages(n);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t offset = rng() % 20 == 0 ? static_cast<int32_t>(rng() % (1300u * n)) : static_cast<int32_t>(1300u * i);
    messages[i] = PackMessage(offset, i + 1);
  }
  return messages;
}

void BM_FrameOrder_SortByHighHalf(benchmark::State& state) {
  const std::vector<uint64_t> original = MixedFrames(static_cast<uint32_t>(state.range(0)));
  std::vector<uint64_t> values(original.size()), temp(original.size());
  for (auto _ : state) {
    state.PauseTiming();
    values = original;
    state.ResumeTiming();
    SortByHighHalf(values.data(), temp.data(), values.size());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FrameOrder_StdSort(benchmark::State& state) {
  const std::vector<uint64_t> original = MixedFrames(static_cast<uint32_t>(state.range(0)));
  std::vector<uint64_t> values(original.size());
  for (auto _ : state) {
    state.PauseTiming();
    values = original;
    state.ResumeTiming();
    std::sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_FrameOrder_SortByHighHalf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOrder_StdSort)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
