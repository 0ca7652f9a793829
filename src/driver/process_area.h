// One configured area from start to end.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "common/file_handle.h"
#include "config/area_table.h"

struct CommandTemplate;

// Runs the area command (when there is one), then, unless the run is
// command-only, opens and maps the area's base, links it by its resolved
// link type and commits the result. True when the linker succeeded and
// changed at least one message.
bool ProcessArea(AreaEntry* entry, const CommandTemplate* command_template, bool link_after_command);

// Links the base mapped in run->view by its resolved link type (kLinkSubj:
// by subjects; any other value: by MSGID/REPLY keys), as one guarded region.
// index_path names the index file, which is opened into index_file. False
// after a reported failure.
bool LinkMappedBase(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                    int32_t* changed, int32_t* total);
