#!/usr/bin/env bash
# Builds the tool twice (a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
status=0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests (normal build) =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTERVOLAN_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (address and undefined-behaviour sanitizers) =="
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1

# Fuzzing: every libFuzzer target for a bounded time, in a clang build of
# its own (build-fuzz). Inputs that crash are kept in build-fuzz/artifacts
# and printed.
echo "== fuzzing (libFuzzer with address and undefined-behaviour sanitizers) =="
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh || status=1

exit $status
