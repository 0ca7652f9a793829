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
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests (normal build) =="
ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee "$logs/normal" || status=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTERVOLAN_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (address and undefined-behaviour sanitizers) =="
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" 2>&1 | tee "$logs/sanitizers" || status=1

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
      -E 'CommandRun\.FailedCommandIsReportedAndTheAreaStillLinked' 2>&1 | tee "$logs/valgrind" || status=1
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
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh 2>&1 | tee "$logs/fuzz" || status=1

# One summary at the end: each test run's closing CTest line, the fuzz
# targets, and the totals.
echo "== summary =="
passed=0
failed=0
for run in normal sanitizers valgrind; do
  [ -f "$logs/$run" ] || continue
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$run" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "$run: no CTest summary (the run did not complete)"
    failed=$((failed + 1))
    status=1
    continue
  fi
  echo "$run: $line"
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
fuzz_ok=$(grep -cE '^== fuzz [^ ]+: ok' "$logs/fuzz" || true)
fuzz_bad=$(grep -E '^== fuzz [^ ]+:' "$logs/fuzz" | grep -vcE ': ok' || true)
echo "fuzzing: $fuzz_ok targets ok, $fuzz_bad failed"
passed=$((passed + fuzz_ok))
failed=$((failed + fuzz_bad))
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "total: $passed passed, $failed failed"
exit $status
