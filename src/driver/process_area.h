// One configured area from start to end.
#pragma once

#include <cstdint>

#include <cstddef>

#include "base/linker.h"
#include "base/mapped_base.h"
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

// "Linking " + the longest tag + ": %u of %u" with two 10-digit counts
// (26 characters are allowed for the counts) + the terminator.
constexpr size_t kProgressTextSize = 8 + kAreaTagMax + 26 + 1;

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

// The end of a linked area of either format, base being the mapped file
// whose headers the linker wrote (its other files closed): after a failure
// (linked false; updating: whether the linker had begun to write) the view
// goes, flushed if written, and the file is closed. Otherwise progress
// ("Linking TAG", head_length long, in kProgressTextSize bytes) gets ": n
// of m"; a changed base is flushed, stamped and closed (a failed close is
// "! Error updating area %s"), and logged; the console shows the counts.
AreaOutcome FinishLinkedArea(MappedBase* base, bool linked, bool updating, const char* tag, char* progress,
                             size_t head_length, int32_t changed_count, int32_t total_count);
