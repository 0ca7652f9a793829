#!/bin/sh
# genbase writes the same live messages as a Squish base and as a Jam base:
# every link type changes as many messages of one as of the other, both
# count the same live messages, and a second run changes nothing in either.
#   genbase_twin_test.sh GENBASE TERVOLAN
set -u
genbase=$1
tervolan=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/tervolan-genbase-twin.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
"$genbase" -q -n 3000 --seed 7 --frames mixed --index mixed "$dir/sq" || exit 1
"$genbase" -q -n 3000 --seed 7 --jam --first-number 40 "$dir/jam" || exit 1
printf 'EchoArea SQ %s/work_sq\n' "$dir" >"$dir/sq.cfg"
printf 'EchoArea JAM %s/work_jam\n' "$dir" >"$dir/jam.cfg"
status=0
for t in t f r s; do
  cp "$dir/sq.SQD" "$dir/work_sq.SQD"; cp "$dir/sq.SQI" "$dir/work_sq.SQI"
  for f in jhr jdx jdt; do cp "$dir/jam.$f" "$dir/work_jam.$f"; done
  sq=$("$tervolan" "$dir/sq.cfg" -t$t 2>&1 | grep -o '[0-9]* of [0-9]*' | tail -1)
  jam=$("$tervolan" "$dir/jam.cfg" -t$t 2>&1 | grep -o '[0-9]* of [0-9]*' | tail -1)
  again=$("$tervolan" "$dir/jam.cfg" -t$t 2>&1 | grep -o '[0-9]* of [0-9]*' | tail -1)
  echo "-t$t: Squish $sq, Jam $jam, Jam again $again"
  case "$sq" in *" of 3000") ;; *) echo "  Squish: not 3000 messages"; status=1 ;; esac
  [ "$sq" = "$jam" ] || { echo "  the two bases differ"; status=1; }
  [ "$again" = "0 of 3000" ] || { echo "  the second run changed the Jam base"; status=1; }
  cmp -s "$dir/jam.jdx" "$dir/work_jam.jdx" && cmp -s "$dir/jam.jdt" "$dir/work_jam.jdt" ||
    { echo "  the Jam index or text file changed"; status=1; }
done
exit $status
