#!/bin/sh
# Tossing with the Husky tools, then linking with Tervolan: the script to
# copy. Set the variables below for your node (or pass them in the
# environment) and run it where you ran "hpt toss" before: from cron or
# from your mailer after a session, as the user who owns the bases.
set -e

# The folder hpt runs in. fidoconfig takes relative paths from the working
# folder, and squish.cfg copies them, so everything runs from here.
FIDO_DIR=${FIDO_DIR:-/var/spool/ftn}
# The fidoconfig (hpt and fconf2squish read it through FIDOCONFIG), the
# Squish-style configuration that fconf2squish writes from it, and the
# lines it copies to the top of that file (a LogFile line for Tervolan).
FIDOCONFIG=${FIDOCONFIG:-$FIDO_DIR/config}
SQUISH_CFG=${SQUISH_CFG:-squish.cfg}
SQUISH_DEF=${SQUISH_DEF:-squish.def}
# hpt's ImportLog: "hpt toss" appends the tag of every area that got mail.
IMPORT_LOG=${IMPORT_LOG:-log/import.log}
TERVOLAN=${TERVOLAN:-tervolan}
export FIDOCONFIG

cd "$FIDO_DIR"

# First the toss, and Tervolan only after it: while Tervolan links an area
# it holds the base, and hpt, after waiting 5 s for it, would file the
# message in BAD.
hpt toss

# A new squish.cfg whenever the fidoconfig has changed (run fconf2squish by
# hand after changing a file that the fidoconfig includes).
if [ ! -f "$SQUISH_CFG" ] || [ "$FIDOCONFIG" -nt "$SQUISH_CFG" ]; then
  fconf2squish "$SQUISH_CFG" "$SQUISH_DEF"
fi

# Only after a toss that brought mail: otherwise there is no ImportLog, and
# Tervolan would report the missing list. The areas in the list are linked,
# Squish and Jam alike (fconf2squish writes Jam areas without -$, so -$
# would leave them out; *.MSG areas are passed over, passthrough areas
# carry -0); -k deletes the list so that the next toss starts a new one.
# Exit code 1 means "relinked", which is no failure.
if [ -f "$IMPORT_LOG" ]; then
  "$TERVOLAN" "$SQUISH_CFG" -k"$IMPORT_LOG" || [ $? -eq 1 ]
fi

hpt scan
hpt pack
