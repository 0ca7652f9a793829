#!/bin/sh
# The manual pages format without a single warning (groff -man -ww -z).
#   man_pages_test.sh MAN_FOLDER
set -u
command -v groff >/dev/null 2>&1 || { echo "groff is not installed (scripts/deps.sh installs groff-base): skipped"; exit 77; }
status=0
for page in "$1"/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
  # The name line that whatis and apropos read.
  grep -q '^\.SH NAME$' "$page" || { echo "$page: no NAME section"; status=1; }
done
exit $status
