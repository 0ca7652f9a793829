#!/usr/bin/env bash
# Tries the README's two commands as a new user would: on a freshly
# bootstrapped Debian 12 root with nothing but git added, the project cloned
# and the shared fixtures beside it. Needs root (mmdebstrap, mount, chroot)
# and the network to Debian's mirror; not part of the tests.
#
#   sudo bash scripts/fresh-root.sh [options] [commit]
#
#   commit          what to clone (default: HEAD of this checkout)
#   --dir DIR       where the root goes (default: a new folder in /var/tmp)
#   --from ROOT     copy this untouched bootstrap instead of making one
#                   (it is made and kept as DIR.base otherwise)
#   --keep          leave the root in place at the end (it is removed
#                   otherwise; the logs are kept either way)
#   --only demo|test  run only that command
#
# Prints the time and the last lines of each command; the whole output of
# each goes to DIR.logs/. The exit code is 0 when every command ran passed.
set -euo pipefail

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }

dir=""
from=""
keep=0
only=""
commit=HEAD
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --only) only=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) commit=$1; shift ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-root.sh needs root (mmdebstrap, mount, chroot)" >&2; exit 2; }

project=$(cd "$(dirname "$0")/.." && pwd)
# The fixtures the tests read live beside the checkout, or beside the folder
# that holds a git worktree.
shared=$project/../shared
[ -d "$shared" ] || shared=$project/../../shared
if [ -n "$dir" ] && [ -e "$dir" ]; then echo "$dir exists already" >&2; exit 2; fi
if [ -z "$dir" ]; then
  dir=$(mktemp -d /var/tmp/tervolan-root.XXXXXX)
  rmdir "$dir"
fi
logs=$dir.logs
mkdir -p "$logs"

if ! command -v mmdebstrap >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap
fi

start=$(date +%s)
if [ -n "$from" ]; then
  cp -a "$from" "$dir"
else
  # A mirror snapshot may carry a Release file past its Valid-Until date.
  mmdebstrap --variant=important --include=git --aptopt='Acquire::Check-Valid-Until "false"' \
    bookworm "$dir.base" > "$logs/mmdebstrap.log" 2>&1
  cp -a "$dir.base" "$dir"
fi
echo "root ready in $(( $(date +%s) - start )) s: $dir"

mounted=()
cleanup() {
  local i
  for (( i=${#mounted[@]}-1; i>=0; i-- )); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if [ "$keep" -eq 0 ]; then rm -rf --one-file-system "$dir"; else echo "root kept: $dir"; fi
}
trap cleanup EXIT
mount -t proc proc "$dir/proc"; mounted+=("$dir/proc")
mount --rbind /sys "$dir/sys"; mount --make-rslave "$dir/sys"; mounted+=("$dir/sys")
mount --bind /dev "$dir/dev"; mounted+=("$dir/dev")
mount --bind /dev/pts "$dir/dev/pts"; mounted+=("$dir/dev/pts")
cp /etc/resolv.conf "$dir/etc/resolv.conf"
echo 'Acquire::Check-Valid-Until "false";' > "$dir/etc/apt/apt.conf.d/99valid-until"

# The project as a clone of the commit, shared/ beside it, owned by root as
# the new user's own files would be.
mkdir -p "$dir/work"
git clone -q --no-hardlinks "$project" "$dir/work/tervolan"
git -C "$dir/work/tervolan" checkout -q "$(git -C "$project" rev-parse "$commit")"
if [ -d "$shared" ]; then
  cp -a "$shared" "$dir/work/shared"
else
  echo "no shared/ beside the project: the fixture tests will skip" >&2
fi
echo "cloned $(git -C "$dir/work/tervolan" log -1 --format='%h %s')"

status=0
run_in_root() {
  local name=$1
  shift
  local t0
  t0=$(date +%s)
  local code=0
  chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 bash -c "cd /work/tervolan && $*" > "$logs/$name.log" 2>&1 || code=$?
  local t=$(( $(date +%s) - t0 ))
  echo "== $name: \`$*\` exit $code after $t s (log: $logs/$name.log)"
  tail -n "${TAIL_LINES:-6}" "$logs/$name.log" | sed 's/^/   /'
  [ "$code" -eq 0 ] || status=1
}
[ "$only" = test ] || run_in_root demo bash scripts/demo.sh
[ "$only" = demo ] || run_in_root test bash scripts/test.sh
exit $status
