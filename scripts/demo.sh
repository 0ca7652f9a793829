#!/usr/bin/env bash
# Builds the tool alone (no tests, no tools) and runs it on a scratch copy
# of examples/: first a command-only run (-!) that shows what an area
# command receives, then a linking run, then the same again (nothing left
# to change); then shows one linked area's threads with the viewer, checks
# the links, and prints the log. The repository's examples/ stay
# untouched; the scratch folder is removed at the end (TERVOLAN_DEMO_KEEP=1
# keeps it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLAN_TESTS=OFF -DTERVOLAN_TOOLS=OFF >/dev/null
cmake --build build --target tervolan tervolan-threads
tool="$PWD/build/tervolan"
viewer="$PWD/build/tervolan-threads"

scratch=$(mktemp -d)
if [ "${TERVOLAN_DEMO_KEEP:-0}" = 1 ]; then
  trap 'echo; echo "== scratch folder kept: $scratch"' EXIT
else
  trap 'rm -rf "$scratch"; echo; echo "== scratch folder $scratch removed"' EXIT
fi
cp -R examples/. "$scratch"
cd "$scratch"
echo "== scratch folder: $scratch"

run() {
  local program=$1
  shift
  echo
  echo "\$ $(basename "$program") $*"
  local code=0
  "$program" "$@" || code=$?
  echo "(exit code $code)"
}

# Each word after -! is one argument of the command; %a, %p and %s are
# filled per area. No shell is involved, so the quotes here are for this
# script's shell only.
run "$tool" tervolan.cfg -! echo "area %a, path %p, short path %s"
run "$tool" tervolan.cfg
run "$tool" tervolan.cfg -fLOCAL.CHAT -!+ ls -l %p.SQD

# The TimEd area as the tree its link words now hold, and all three checked.
run "$viewer" tervolan.cfg SYSOP.TALK
run "$viewer" --check tervolan.cfg FIDO.GENERAL SYSOP.TALK LOCAL.CHAT

echo
echo "== tervolan.log"
cat tervolan.log
