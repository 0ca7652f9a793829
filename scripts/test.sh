#!/usr/bin/env bash
# Builds the tool twice (a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on both; then
# runs the suite with the program under valgrind and every fuzz target for
# a bounded time; then builds the Windows program and runs its tests under
# Wine, and builds the 32-bit Windows program. Every step runs even when an earlier one failed (unless
# it needs that one's build), and the summary at the end names each step
# that failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test || exit 1
jobs=$(nproc)
status=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One line per step for the summary, and the names of the failed ones.
summary=()
failed_steps=()
passed=0
failed=0
step_failed() {  # name, what happened
  summary+=("$1: FAILED ($2)")
  failed_steps+=("$1")
  failed=$((failed + 1))
  status=1
}

# Configures and builds one tree; the output is kept for the summary.
build_tree() {  # name, build dir, cmake arguments...
  local name=$1 dir=$2
  shift 2
  echo "== build ($name) =="
  if ! cmake -S . -B "$dir" -G Ninja "$@" > "$logs/$name.configure" 2>&1; then
    cat "$logs/$name.configure"
    step_failed "$name build" "cmake could not configure $dir"
    return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" 2>&1 | tee "$logs/$name.build"; then
    step_failed "$name build" "the build in $dir failed"
    return 1
  fi
}

# Runs CTest and takes its closing line into the summary.
run_ctest() {  # name, ctest arguments...
  local name=$1
  shift
  local code=0
  ctest "$@" --output-on-failure -j "$jobs" 2>&1 | tee "$logs/$name.tests" || code=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.tests" | tail -n 1 || true)
  if [ -z "$line" ]; then
    step_failed "$name tests" "no CTest summary: the run did not complete"
    return
  fi
  local total bad
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$bad" -gt 0 ] || [ "$code" -ne 0 ]; then
    summary+=("$name tests: FAILED: $line")
    failed_steps+=("$name tests")
    status=1
  else
    summary+=("$name tests: $line")
  fi
}

# The normal build, with the tests and the tools, whatever an earlier
# configuration (the demo builds the tool alone) left in the cache.
if build_tree normal build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLAN_TESTS=ON -DTERVOLAN_TOOLS=ON; then
  echo "== tests (normal build) =="
  run_ctest normal --test-dir build
  normal_built=1
else
  normal_built=0
fi

if build_tree sanitizers build-asan -DCMAKE_BUILD_TYPE=Debug -DTERVOLAN_SANITIZE=ON \
     -DTERVOLAN_TESTS=ON -DTERVOLAN_TOOLS=ON; then
  echo "== tests (address and undefined-behaviour sanitizers) =="
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest sanitizers --test-dir build-asan
fi

# The tests once more with every run of the program's binaries under
# valgrind (memcheck); the unit tests run as before. A memcheck error makes
# the program exit with 97 (its own codes are 0 to 5 and 64) and leaves a
# non-empty log; either fails this step. Skipped: a test of a command that
# cannot be started, since under valgrind the spawned child cannot report
# its failed exec back.
if [ "$normal_built" -eq 1 ]; then
  echo "== tests with the program under valgrind =="
  vglogs=$PWD/build/valgrind
  rm -rf "$vglogs"
  mkdir -p "$vglogs"
  TERVOLAN_TEST_WRAPPER="$(command -v valgrind) --quiet --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite --log-file=$vglogs/%p.log" \
    run_ctest valgrind --test-dir build --timeout 600 -E 'CommandRun\.FailedCommandIsReportedAndTheAreaStillLinked'
  runs=$(find "$vglogs" -name '*.log' | wc -l)
  echo "$runs runs of the program under valgrind"
  [ "$runs" -gt 0 ] || step_failed "valgrind runs" "no run of the program went through valgrind"
  reports=0
  for log in "$vglogs"/*.log; do
    if [ -s "$log" ]; then
      echo "-- valgrind report $log:"
      cat "$log"
      reports=$((reports + 1))
    fi
  done
  [ "$reports" -eq 0 ] || step_failed "valgrind reports" "$reports runs reported memory errors"
else
  step_failed "valgrind tests" "not run: the normal build failed"
fi

# Fuzzing: every libFuzzer target for a bounded time, in a clang build of
# its own (build-fuzz). Inputs that crash are kept in build-fuzz/artifacts
# and printed.
echo "== fuzzing (libFuzzer with address and undefined-behaviour sanitizers) =="
fuzz_code=0
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh 2>&1 | tee "$logs/fuzz" || fuzz_code=$?
fuzz_ok=$(grep -cE '^== fuzz [^ ]+: ok' "$logs/fuzz" || true)
fuzz_bad=$(grep -E '^== fuzz [^ ]+:' "$logs/fuzz" | grep -vcE ': ok' || true)
passed=$((passed + fuzz_ok))
failed=$((failed + fuzz_bad))
if [ "$fuzz_ok" -eq 0 ] && [ "$fuzz_bad" -eq 0 ]; then
  # No target ran: the fuzz build (or its seeds) failed before them.
  step_failed "fuzzing" "no target ran: the fuzz build failed (scripts/fuzz.sh exit $fuzz_code)"
elif [ "$fuzz_bad" -gt 0 ] || [ "$fuzz_code" -ne 0 ]; then
  summary+=("fuzzing: FAILED: $fuzz_ok targets ok, $fuzz_bad failed")
  failed_steps+=("fuzzing")
  status=1
else
  summary+=("fuzzing: $fuzz_ok targets ok, 0 failed")
fi

# The Windows build (mingw-w64, 64-bit, static) and its whole test suite,
# run under Wine by CTest, in a Wine prefix of its own beside the programs
# (build-win64/wine-prefix); its wineserver is ended afterwards.
if build_tree windows build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLAN_TESTS=ON -DTERVOLAN_TOOLS=OFF; then
  echo "== tests (Windows build under Wine) =="
  run_ctest windows --test-dir build-win64
fi
WINEPREFIX=$PWD/build-win64/wine-prefix wineserver -k >/dev/null 2>&1 || true

# The 32-bit Windows program (the system's first target) is built as well,
# the programs only: running its tests would need 32-bit Wine, which Debian
# has only as a second architecture of the whole system (wine32:i386).
if build_tree windows32 build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLAN_TESTS=OFF -DTERVOLAN_TOOLS=OFF; then
  summary+=("windows32 build: ok (build-win32/tervolan.exe; its tests need 32-bit Wine and do not run)")
fi

# One summary at the end: each step's result, the failed steps by name,
# and the totals.
echo "== summary =="
printf '%s\n' "${summary[@]}"
if [ ${#failed_steps[@]} -gt 0 ]; then
  echo "failed steps: $(IFS=,; echo "${failed_steps[*]}" | sed 's/,/, /g')"
fi
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "total: $passed passed, $failed failed"
exit $status
