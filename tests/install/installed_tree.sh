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
$prefix/share/doc/tervolan/changelog.Debian.gz
$prefix/share/doc/tervolan/copyright
$prefix/share/doc/tervolan/examples/demo.tar.gz
$prefix/share/doc/tervolan/examples/husky-toss.sh
$prefix/share/lintian/overrides/tervolan
$prefix/share/man/man1/tervolan-threads.1.gz
$prefix/share/man/man1/tervolan.1.gz
LIST
  diff -u "$1.expected" "$1.files" || fail "the installed files differ from the list above"
  [ -x "$1$2/bin/tervolan" ] && [ -x "$1$2/bin/tervolan-threads" ] || fail "the programs are not executable"
  [ -x "$1$2/share/doc/tervolan/examples/husky-toss.sh" ] || fail "husky-toss.sh is not executable"
  # Gzipped without a name or time in the header, as Debian wants them.
  for gz in share/man/man1/tervolan.1.gz share/man/man1/tervolan-threads.1.gz \
            share/doc/tervolan/changelog.Debian.gz share/doc/tervolan/examples/demo.tar.gz; do
    gzip -t "$1$2/$gz" || fail "$gz is not a gzip file"
    [ "$(od -An -tx1 -j3 -N5 "$1$2/$gz" | tr -d ' ')" = 0000000000 ] || fail "$gz carries a name or a time"
  done
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$1$2/share/doc/tervolan/copyright" || fail "copyright is not in the machine-readable format"
  grep -q '^License: Expat$' "$1$2/share/doc/tervolan/copyright" || fail "copyright names no MIT (Expat) licence"
}

# The installed programs on a copy of the installed examples.
check_programs() {  # root prefix scratch
  bin=$1$2/bin
  # The demo is unpacked into a folder of one's own, as the README says.
  mkdir "$3/run"
  tar -xzf "$1$2/share/doc/tervolan/examples/demo.tar.gz" -C "$3/run"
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
  # Tried where the examples are installed, the demo finds no configuration
  # to run on, and the installed tree stays as it was.
  code=0
  out=$(cd "$1$2/share/doc/tervolan/examples" && "$bin/tervolan" tervolan.cfg) || code=$?
  [ "$code" -eq 3 ] || fail "tervolan in the installed examples: exit code $code, not 3: $out"
  check_tree "$1" "$2"
}
