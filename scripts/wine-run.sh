#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, for the tests:
#
#   scripts/wine-run.sh PROGRAM.exe [ARG...]
#
# The Wine prefix is WINEPREFIX when set, else a folder "wine-prefix" beside
# the program (one per build folder); it is made on first use. Its wineserver
# is kept running between programs (a piped start otherwise waits for it)
# and ends by itself a while after the last one. An unhandled exception
# always ends the program with a failing status: no debugger is started for
# it. No display is used. The program's output (standard output and error
# together) is shown when it has ended.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARG...]" >&2; exit 2; }
program=$1
shift

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(cd "$(dirname "$program")" && pwd)/wine-prefix
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

wine=$(command -v wine || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "$0: Wine is not installed (scripts/deps.sh --windows)" >&2; exit 2; }
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Tests run in parallel: one at a time makes the prefix or starts its
# wineserver, the others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.tervolan-ready" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  # A crash must fail its test: a debugger that does not exist makes Wine
  # end the process with the exception's code instead of handing it over.
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d tervolan-no-debugger.exe /f </dev/null >/dev/null 2>&1
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Auto /t REG_SZ /d 1 /f </dev/null >/dev/null 2>&1
  touch "$WINEPREFIX/.tervolan-ready"
fi
# The server stays a minute after its last program. When it was not running
# (status 0: started now), Wine's own background processes are started by a
# program of no account, so that they do not hold this program's output
# open (a test runner would wait for them).
if "$wineserver" -p60 </dev/null >/dev/null 2>&1; then
  "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

# Now and then, under load, Wine ends a program at once with a failing
# status and no output at all, before the program's main has run (seen in
# about one full test run of ten, never when repeated alone). Every test
# program prints at least one line, so such a run never ran: it is started
# once more. The output is kept in a file and shown when the program ends.
out=$(mktemp)
pid=""
trap 'rm -f "$out"' EXIT
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 143' TERM INT
for attempt in 1 2; do
  "$wine" "$program" "$@" >"$out" 2>&1 &
  pid=$!
  status=0
  wait "$pid" || status=$?
  pid=""
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then break; fi
  echo "wine-run.sh: $(basename "$program") ended at once with status $status and no output; started again" >&2
done
cat "$out"
exit "$status"
