#!/bin/sh
# cpack -G DEB makes a package with the metadata a Debian tool has; unpacked
# with dpkg-deb -x, it holds the installed tree, and its programs work; and
# lintian, when installed, finds nothing to say about it.
#   deb_test.sh BUILD_FOLDER CPACK
set -eu
. "$(dirname "$0")/installed_tree.sh"
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "$tool is not installed (scripts/deps.sh installs dpkg-dev and file): skipped"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && "$2" --config "$1/CPackConfig.cmake" -G DEB -B "$scratch/package") > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
set -- "$scratch"/package/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb: $*"
deb=$1
case $(basename "$deb") in
  tervolan_2.0-1_*.deb) ;;
  *) fail "unexpected package file name $(basename "$deb")" ;;
esac

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tervolan ] || fail "Package: $(field Package)"
[ "$(field Version)" = 2.0-1 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = mail ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
echo "$(field Maintainer)" | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer: $(field Maintainer)"
# The dependencies come from the binaries: the C library and the C++ one.
depends=$(field Depends)
echo "$depends" | grep -q 'libc6 (>= ' || fail "Depends without libc6: $depends"
echo "$depends" | grep -q 'libstdc++6 (>= ' || fail "Depends without libstdc++6: $depends"
description=$(field Description)
echo "$description" | head -n 1 | grep -q '^threads the messages of FidoNet Squish and Jam message bases$' ||
  fail "Description: $description"
[ "$(echo "$description" | wc -l)" -gt 2 ] || fail "no long description: $description"

dpkg-deb -x "$deb" "$scratch/root"
check_tree "$scratch/root" /usr
check_programs "$scratch/root" /usr "$scratch"
# Stripped programs (lintian checks the hardening, when it is there).
for program in tervolan tervolan-threads; do
  file -b "$scratch/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
dpkg-deb -I "$deb"

# lintian --pedantic prints nothing at all: no tag of any level. It warns
# when run as root, so then it runs as nobody, on a copy it can read.
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed (scripts/deps.sh installs it): the package was not checked with it"
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  readable=$(mktemp -d)
  trap 'rm -rf "$scratch" "$readable"' EXIT
  chmod 755 "$readable"
  cp "$deb" "$readable/"
  chmod 644 "$readable/$(basename "$deb")"
  report=$(cd "$readable" && setpriv --reuid=65534 --regid=65534 --clear-groups \
             env HOME="$readable" lintian --pedantic "$readable/$(basename "$deb")" 2>&1) || true
else
  report=$(lintian --pedantic "$deb" 2>&1) || true
fi
[ -z "$report" ] || fail "lintian --pedantic: $report"
echo "lintian --pedantic: nothing to report"
