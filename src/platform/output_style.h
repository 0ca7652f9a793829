// How text leaves the program on this system: the line end of the log
// file, and whether failure reports have a stream of their own.
#pragma once

#if defined(_WIN32)
// One console stream: every report on standard output, a report after an
// open progress line starts with a carriage return, -q silences all.
constexpr char kTextLineEnd[] = "\r\n";
constexpr bool kFailuresOnStandardError = false;
#else
// Failure reports ("! " lines) on standard error, also with -q, so that a
// quiet run from cron mails only its failures; standard output carries the
// banner, progress and counts. An open progress line is ended with a line
// end before any report, so that no captured line holds a carriage return.
constexpr char kTextLineEnd[] = "\n";
constexpr bool kFailuresOnStandardError = true;
#endif
