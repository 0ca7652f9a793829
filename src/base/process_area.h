// One configured area from start to end.
#pragma once

#include "config/area_table.h"

struct CommandTemplate;

// Runs the area command (when there is one), then, unless the run is
// command-only, opens and maps the area's base, links it by its resolved
// link type and commits the result. True when the linker succeeded and
// changed at least one message.
bool ProcessArea(AreaEntry* entry, const CommandTemplate* command_template, bool link_after_command);
