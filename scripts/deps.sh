#!/usr/bin/env bash
# Installs, with apt-get, what a script needs and the machine lacks. Does
# nothing when everything is there.
#
#   scripts/deps.sh demo     the tool alone (scripts/demo.sh)
#   scripts/deps.sh windows  the Windows build and Wine to test it
#   scripts/deps.sh [test]   everything scripts/test.sh runs
#
# Further package names may follow the set.
set -euo pipefail

# The tool itself: a C++17 compiler, CMake and Ninja.
build=(cmake g++ ninja-build)
# scripts/test.sh besides: GoogleTest for the tests, Google Benchmark for the
# tools, valgrind for the pass under valgrind, groff for the man page check,
# dpkg-dev (dpkg-shlibdeps), file and lintian for the package test, and
# clang with its sanitizer and libFuzzer runtime for the fuzz targets (clang
# only recommends that runtime, and recommends are not installed here).
test=(libgtest-dev libbenchmark-dev valgrind groff-base dpkg-dev file lintian clang libclang-rt-dev)
# The Windows build: the mingw-w64 cross compilers (64-bit, and 32-bit for
# the build of the 32-bit program), GoogleTest's sources (built with them),
# and Wine to run the 64-bit programs and their tests.
windows=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 libgtest-dev wine wine64)

set_name=${1:-test}
case $set_name in
  demo) wanted=("${build[@]}"); shift ;;
  windows) wanted=("${build[@]}" "${windows[@]}"); shift ;;
  test) wanted=("${build[@]}" "${test[@]}" "${windows[@]}"); [ $# -eq 0 ] || shift ;;
  *) wanted=("${build[@]}" "${test[@]}" "${windows[@]}") ;;
esac

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "${wanted[@]}" "$@"; do
  have "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${need[*]} (install them with apt-get as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
