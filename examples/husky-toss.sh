#!/bin/sh
# Tossing with the Husky tools, then linking with Tervolan: the script to
# copy. Set the variables below for your node (or pass them in the
# environment) and run it where you ran "hpt toss" before: from cron or
# from your mailer after a session, as the user who owns the bases.
#
# Tervolan runs with -q: a night without trouble prints nothing, so cron
# mails nothing; a failure is reported on standard error, which cron mails.
# A linking failure never stops the mail flow: "hpt scan" and "hpt pack"
# run all the same, and the script ends with Tervolan's exit code (see
# below) once they are done.
set -e

# The folder hpt runs in. fidoconfig takes relative paths from the working
# folder, and squish.cfg copies them, so everything runs from here.
FIDO_DIR=${FIDO_DIR:-/var/spool/ftn}
# The fidoconfig (hpt and fconf2squish read it through FIDOCONFIG): a
# FIDOCONFIG from the environment is used as it is; otherwise the file set
# here when it exists, else /etc/fido/config (the Husky tools' own default)
# when that exists. A file that does not exist is never put in FIDOCONFIG.
NODE_FIDOCONFIG=${NODE_FIDOCONFIG:-$FIDO_DIR/config}
# The Squish-style configuration that fconf2squish writes from the
# fidoconfig, and the lines it copies to the top of that file (a LogFile
# line for Tervolan).
SQUISH_CFG=${SQUISH_CFG:-squish.cfg}
SQUISH_DEF=${SQUISH_DEF:-squish.def}
# hpt's ImportLog: "hpt toss" appends the tag of every area that got mail.
IMPORT_LOG=${IMPORT_LOG:-log/import.log}
TERVOLAN=${TERVOLAN:-tervolan}
# Set to nothing to see Tervolan's banner, progress and counts.
TERVOLAN_QUIET=${TERVOLAN_QUIET--q}

if [ -z "${FIDOCONFIG:-}" ]; then
  if [ -f "$NODE_FIDOCONFIG" ]; then
    FIDOCONFIG=$NODE_FIDOCONFIG
  elif [ -f /etc/fido/config ]; then
    FIDOCONFIG=/etc/fido/config
  fi
fi
if [ -n "${FIDOCONFIG:-}" ]; then
  export FIDOCONFIG
else
  echo "$0: no fidoconfig found (neither $NODE_FIDOCONFIG nor /etc/fido/config); set FIDOCONFIG" >&2
fi

cd "$FIDO_DIR"

# First the toss, and Tervolan only after it: while Tervolan links an area
# it holds the base, and hpt, after waiting 5 s for it, would file the
# message in BAD.
hpt toss

# A new squish.cfg whenever the fidoconfig is newer (run fconf2squish by
# hand after changing a file that the fidoconfig includes). When it fails,
# Tervolan links with the squish.cfg that is there, if any.
if [ ! -e "$SQUISH_CFG" ] || { [ -n "${FIDOCONFIG:-}" ] && [ "$FIDOCONFIG" -nt "$SQUISH_CFG" ]; }; then
  fconf2squish "$SQUISH_CFG" "$SQUISH_DEF" ||
    echo "$0: fconf2squish failed with exit code $?; $SQUISH_CFG not renewed" >&2
fi

# Only after a toss that brought mail: otherwise there is no ImportLog, and
# Tervolan would report the missing list. The areas in the list are linked,
# Squish and Jam alike (fconf2squish writes Jam areas without -$, so -$
# would leave them out; *.MSG areas are passed over, passthrough areas
# carry -0); -k deletes the list once every area in it is linked, and
# keeps it while one failed, so that the next run links that one again.
# Tervolan's exit codes: 0 nothing relinked, 1 relinked (both
# success); 2 out of memory, 3 the configuration did not open, 4 an area
# failed, 5 an area failed and another was relinked, 64 a bad command
# line. Its own reports are on standard error already.
linked=0
if [ -f "$IMPORT_LOG" ]; then
  "$TERVOLAN" "$SQUISH_CFG" $TERVOLAN_QUIET -k"$IMPORT_LOG" || linked=$?
  case $linked in
    0 | 1) linked=0 ;;
    4 | 5) echo "$0: linking failed in some areas (exit code $linked); $IMPORT_LOG kept for the next run" >&2 ;;
    *) echo "$0: linking failed (exit code $linked)" >&2 ;;
  esac
fi

hpt scan
hpt pack
exit "$linked"
