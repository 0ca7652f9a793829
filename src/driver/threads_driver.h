// The thread viewer, tervolan-threads: shows one area's threads as its link
// words hold them, or checks those words. It only reads: the base is opened
// for reading with a shared lock, held only while the headers are read, and
// no log file is written.
#pragma once

// Exit codes of the viewer.
constexpr int kThreadsShown = 0;        // shown; or checked and found sound
constexpr int kThreadsLinksWrong = 1;   // --check found at least one wrong link
constexpr int kThreadsUsage = 2;        // the command line is wrong, or memory ran out
constexpr int kThreadsNoArea = 3;       // the configuration did not open, or names no such area
constexpr int kThreadsBaseFailed = 4;   // the base could not be opened or read (damaged, locked)

// Runs the viewer on its arguments and returns the exit code. With several
// areas, the highest code of any of them.
int RunThreadsProgram(int argc, char** argv);
