#!/usr/bin/env bash
# Builds the tool alone (no tests, no tools) and runs it on a scratch copy
# of examples/: first a command-only run (-!) that shows what an area
# command receives, then a linking run, then the same again (nothing left
# to change), and prints the log. The repository's examples/ stay
# untouched; the scratch folder is removed at the end (TERVOLAN_DEMO_KEEP=1
# keeps it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLAN_TESTS=OFF -DTERVOLAN_TOOLS=OFF >/dev/null
cmake --build build --target tervolan
tool="$PWD/build/tervolan"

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
  echo
  echo "\$ tervolan $*"
  local code=0
  "$tool" "$@" || code=$?
  echo "(exit code $code)"
}

# Each word after -! is one argument of the command; %a, %p and %s are
# filled per area. No shell is involved, so the quotes here are for this
# script's shell only.
run tervolan.cfg -! echo "area %a, path %p, short path %s"
run tervolan.cfg
run tervolan.cfg -fLOCAL.CHAT -!+ ls -l %p.SQD

echo
echo "== tervolan.log"
cat tervolan.log
