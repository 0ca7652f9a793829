/*
 * Answers both questions with constants, without asking the system.
 */
#include "platform/arguments.h"

const char* PlatformSwitchPrefixes() { return "-"; }

const char* PlatformRawCommandLine() { return nullptr; }
