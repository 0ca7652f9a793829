#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, no recovery) in build-fuzz, writes their seed
# corpora and runs each target for a bounded time.
#
#   scripts/fuzz.sh [target...]        default: every target
#
# Environment:
#   FUZZ_SECONDS    time per target (default 60)
#   FUZZ_JOBS       targets run at once (default: the number of processors,
#                   at most the number of targets)
#   FUZZ_ARTIFACTS  where crashing inputs are kept (default build-fuzz/artifacts)
#
# A crash, a sanitizer report or a failed check fails the script; the input
# that caused it is kept in FUZZ_ARTIFACTS and printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-60}
artifacts=${FUZZ_ARTIFACTS:-$build/artifacts}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTERVOLAN_FUZZ=ON -DTERVOLAN_TESTS=OFF -DTERVOLAN_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz_targets.txt"
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets" >&2; exit 1; }

# Seeds are made fresh from the test cases; the working corpus keeps what
# earlier runs found, so repeated runs go deeper.
# The shared fixture bases, when present, join the area seeds.
fixtures=${TERVOLAN_FIXTURES_DIR:-$root/../shared/fixtures}
[ -d "$fixtures" ] || fixtures=$root/../../shared/fixtures
rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds" "$fixtures"
mkdir -p "$artifacts" "$build/logs"

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  local corpus=$build/corpus/$t
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$build/seeds/$t" ] && seeds+=("$build/seeds/$t")
  [ -d "$root/fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict+=("-dict=$root/fuzz/$t.dict")
  # Inputs kept by an earlier run are tried first: one that still fails
  # fails the run again; one that passes now is dropped.
  local old
  for old in "$artifacts/$t"-*; do
    [ -f "$old" ] || continue
    if "$build/$t" "$old" > "$build/logs/$t.replay.log" 2>&1; then
      rm -f "$old"
    else
      echo "== fuzz $t: kept input $old still fails"
      tail -n 40 "$build/logs/$t.replay.log"
      return 1
    fi
  done
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       "${dict[@]}" -artifact_prefix="$artifacts/$t-" "$corpus" "${seeds[@]}" \
       > "$build/logs/$t.log" 2>&1; then
    echo "== fuzz $t: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$') executions"
  else
    echo "== fuzz $t: FAILED (log: $build/logs/$t.log)"
    tail -n 60 "$build/logs/$t.log"
    return 1
  fi
}

jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}
status=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

if [ -n "$(ls -A "$artifacts" 2>/dev/null)" ]; then
  echo "== inputs kept in $artifacts:"
  for f in "$artifacts"/*; do
    echo "-- $f ($(stat -c %s "$f") bytes)"
    head -c 512 "$f" | od -A x -t x1z | head -n 32
  done
  status=1
fi
exit $status
