// One Jam area: its files opened and locked, linked, written back.
#pragma once

#include <cstddef>

#include "base/linker.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "link/jam_steps.h"

// Opens the Jam base at the stem path (with room for an extension behind
// it; it holds a file name on return), links it by the area's link type
// while holding the lock on the first byte of its header file, and commits
// the result as a Squish area's is committed (FinishLinkedArea). When a
// header changed, the base header's ModCounter goes up by one. progress
// holds "Linking TAG", head_length long.
AreaOutcome LinkJamArea(AreaEntry* entry, char* path, size_t stem_length, char* progress, size_t head_length);

// Links the Jam base whose header file is mapped in run->view by link_type
// (kLinkSubj: by subjects; any other value: by MSGID/REPLY keys) as one
// guarded region, the twin of LinkMappedBase; when a header changed, adds
// one to ModCounter. With run->compare_only nothing is written, ModCounter
// neither. False after a reported failure.
bool LinkMappedJamBase(int32_t link_type, LinkRun* run, const JamRunFiles& files, int32_t* changed, int32_t* total);
