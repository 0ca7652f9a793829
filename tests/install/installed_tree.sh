# Shared by the install tests: what an installed tree holds, and a run of
# its programs on a copy of its examples. Sourced; "fail" ends the test.
fail() { echo "$*"; exit 1; }

# The files below root/prefix, one a line, sorted; exactly these.
check_tree() {  # root prefix
  (cd "$1" && find ".$2" -type f | sed 's|^\./||' | sort) > "$1.files"
  prefix=${2#/}
  cat > "$1.expected" <<LIST
$prefix/bin/tervolan
$prefix/bin/tervolan-threads
$prefix/share/doc/tervolan/README.md
$prefix/share/doc/tervolan/examples/areas.cfg
$prefix/share/doc/tervolan/examples/bases/chat.SQD
$prefix/share/doc/tervolan/examples/bases/chat.SQI
$prefix/share/doc/tervolan/examples/bases/general.SQD
$prefix/share/doc/tervolan/examples/bases/general.SQI
$prefix/share/doc/tervolan/examples/bases/sysop.SQD
$prefix/share/doc/tervolan/examples/bases/sysop.SQI
$prefix/share/doc/tervolan/examples/husky-toss.sh
$prefix/share/doc/tervolan/examples/tervolan.cfg
$prefix/share/man/man1/tervolan-threads.1
$prefix/share/man/man1/tervolan.1
LIST
  diff -u "$1.expected" "$1.files" || fail "the installed files differ from the list above"
  [ -x "$1$2/bin/tervolan" ] && [ -x "$1$2/bin/tervolan-threads" ] || fail "the programs are not executable"
  [ -x "$1$2/share/doc/tervolan/examples/husky-toss.sh" ] || fail "husky-toss.sh is not executable"
}

# The installed programs on a copy of the installed examples.
check_programs() {  # root prefix scratch
  bin=$1$2/bin
  cp -R "$1$2/share/doc/tervolan/examples" "$3/run"
  chmod -R u+w "$3/run"
  code=0
  out=$(cd "$3/run" && "$bin/tervolan" tervolan.cfg) || code=$?
  [ "$code" -eq 1 ] || fail "installed tervolan: exit code $code, not 1: $out"
  expected="Squish Message Base Tervolan v2.0

Linking areas
Linking FIDO.GENERAL: 7 of 8
Linking SYSOP.TALK: 7 of 7
Linking LOCAL.CHAT: 6 of 6"
  [ "$out" = "$expected" ] || fail "installed tervolan printed: $out"
  out=$(cd "$3/run" && "$bin/tervolan-threads" --check tervolan.cfg SYSOP.TALK) ||
    fail "installed tervolan-threads --check failed: $out"
  [ "$out" = "SYSOP.TALK: 7 messages, the links are sound (TimEd, configured)" ] || fail "installed tervolan-threads printed: $out"
  out=$("$bin/tervolan-threads" --version)
  [ "$out" = "tervolan-threads (Tervolan) 2.0" ] || fail "installed tervolan-threads --version printed: $out"
}
