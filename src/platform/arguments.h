// How the program's command line reaches it on this platform.
#pragma once

// The characters that introduce a switch: "-" and "/" on Windows; only "-"
// on POSIX, where "/" begins a path.
const char* PlatformSwitchPrefixes();

// The command line as the operating system handed it over, unsplit and
// beginning with the program's name (Windows), or null where a program
// receives only its split arguments (POSIX).
const char* PlatformRawCommandLine();
