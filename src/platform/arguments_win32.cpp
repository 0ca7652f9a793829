/*
 * Passes on the system's own ANSI string, which callers must not free.
 */
#include "platform/arguments.h"

#include <windows.h>

const char* PlatformSwitchPrefixes() { return "-/"; }

const char* PlatformRawCommandLine() { return GetCommandLineA(); }
