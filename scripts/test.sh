#!/usr/bin/env bash
# Builds the tool twice (a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on both; then
# runs the suite with the program under valgrind (when installed) and every
# fuzz target for a bounded time.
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

# The tests once more with every run of the program's binaries under
# valgrind (memcheck), when it is installed; the unit tests run as before. A
# memcheck error makes the program exit with 97 (its own codes are 0 to 3)
# and leaves a non-empty log; either fails this step. Skipped: a test of a
# command that cannot be started, since under valgrind the spawned child
# cannot report its failed exec back.
if command -v valgrind >/dev/null 2>&1; then
  echo "== tests with the program under valgrind =="
  vglogs=$PWD/build/valgrind
  rm -rf "$vglogs"
  mkdir -p "$vglogs"
  TERVOLAN_TEST_WRAPPER="$(command -v valgrind) --quiet --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite --log-file=$vglogs/%p.log" \
    ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 \
      -E 'CommandRun\.FailedCommandIsReportedAndTheAreaStillLinked' || status=1
  runs=$(find "$vglogs" -name '*.log' | wc -l)
  echo "$runs runs of the program under valgrind"
  if [ "$runs" -eq 0 ]; then
    echo "no run of the program went through valgrind" >&2
    status=1
  fi
  for log in "$vglogs"/*.log; do
    if [ -s "$log" ]; then
      echo "-- valgrind report $log:"
      cat "$log"
      status=1
    fi
  done
else
  echo "== valgrind not installed: the run under valgrind is skipped =="
fi

# Fuzzing: every libFuzzer target for a bounded time, in a clang build of
# its own (build-fuzz). Inputs that crash are kept in build-fuzz/artifacts
# and printed.
echo "== fuzzing (libFuzzer with address and undefined-behaviour sanitizers) =="
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh || status=1

exit $status
