#!/bin/sh
# cmake --install puts the programs, their manual pages, the README and the
# examples below the prefix, and nothing else (no test programs), and the
# installed programs work on a copy of the installed examples.
#   install_test.sh BUILD_FOLDER CMAKE
set -eu
. "$(dirname "$0")/installed_tree.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$2" --install "$1" --prefix "$scratch/root/usr/local" > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }
check_tree "$scratch/root" /usr/local
check_programs "$scratch/root" /usr/local "$scratch"
echo "installed and run from $scratch/root/usr/local"
