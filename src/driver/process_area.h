// One configured area from start to end.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "common/file_handle.h"
#include "config/area_table.h"

struct CommandTemplate;

// What became of one area of the run.
enum class AreaOutcome {
  kUnchanged,  // linked, or only its command run: no header changed
  kRelinked,   // linked, and at least one header changed
  kFailed,     // reported: not opened, locked, damaged, not read or not written
  kNotLinked,  // no base this program links (a *.MSG folder): said at the
               // detail level, and no failure of the run
};

// Runs the area command (when there is one), then, unless the run is
// command-only, finds which kind of base the area's path names, opens and
// maps it, links it by its resolved link type and commits the result.
AreaOutcome ProcessArea(AreaEntry* entry, const CommandTemplate* command_template, bool link_after_command);

// Links the base mapped in run->view by its resolved link type (kLinkSubj:
// by subjects; any other value: by MSGID/REPLY keys), as one guarded region.
// index_path names the index file, which is opened into index_file. False
// after a reported failure.
bool LinkMappedBase(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                    int32_t* changed, int32_t* total);
