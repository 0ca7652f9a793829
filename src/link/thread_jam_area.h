// One Jam area's messages read for the viewer: the twin of ReadThreadArea
// (link/thread_area.h) for a Jam base. A message's umsgid is its message
// number; its three link words go where thread_area.h says; the sender and
// the subject come from their subfields, the charset from an FTSKLUDGE
// subfield "CHRS: NAME LEVEL", the date from DateWritten. Deleted messages
// are not read. Reading never writes to the base.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "link/jam_steps.h"
#include "link/thread_area.h"

// Reads every live message of the Jam base whose header file is mapped in
// run->view into *area, which must be empty, with the Jam linkers' steps:
// BeginJamRun (files: the index, opened into files.index_file, and the
// text file's size), then each live header in file order: its first
// sender subfield (2) and subject subfield (6), cut to the sizes of the
// Squish fields, the first FTSKLUDGE subfield that names a charset and,
// with with_keys, its MSGID and REPLY keys as the linkers read them
// (ReadJamKeys with area_hash). The body of a viewer: call it inside
// RunGuarded. Failures (damage, no memory) are reported here and return
// false; what was read so far stays owned by *area. REQUIRES:
// BuildKludgeTable() was called when with_keys is set.
bool ReadJamThreadArea(LinkRun* run, const JamRunFiles& files, bool with_keys, uint32_t area_hash,
                       ThreadArea* area);

// The date of a DateWritten stamp (seconds since 1970, taken as the
// writer's own clock: no time zone is applied). False, with *date left as
// no date, for 0.
bool JamMessageDate(uint32_t stamp, MessageDate* date);
