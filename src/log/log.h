// The one reporting entry point: the console and the log file.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest LogFile path kept (longer values are refused by the configuration).
constexpr size_t kLogFileMax = 259;
// A LogMessage line is built in this many bytes (prefix included) and cut
// to one less.
constexpr size_t kLogLineSize = 512;
// Room a LogTimestamp prefix needs, terminator included.
constexpr size_t kTimestampSize = 40;

// A line reaches the log file when its level is at most LogLevel; level-9
// lines reach the console only when LogLevel is above 8.
extern int LogLevel;
// Adds "[%2u] " with the level to every log prefix.
extern bool LogLevelShow;
// Path of the log file; empty for none. Emptied when it fails to open.
extern char LogFile[kLogFileMax + 1];
// A progress line without its line end stands on the console.
extern bool ProgressLineOpen;

// Writes the prefix "DD Mon YY  HH:MM:SS " (and "[%2u] " with LogLevelShow)
// into out (kTimestampSize bytes) and returns its length.
size_t LogTimestamp(int level, char* out);

// Room an ErrorNumberText needs, terminator included.
constexpr size_t kErrorNumberTextSize = 160;

// Formats one report (printf-style, two arguments at most in practice),
// prints it on the console and appends it, with its prefix, to the log.
// Where failures have a stream of their own (POSIX, see
// platform/output_style.h), a report beginning with "! " goes to standard
// error, also with -q; every other report goes to standard output unless
// quiet. An open progress line is ended first: by a line end on POSIX, by
// a carriage return on Windows.
void LogMessage(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Appends one line to the log file, if the level admits it. With
// with_timestamp the prefix is made here; otherwise text carries it.
void AppendToLog(int level, const char* text, bool with_timestamp);

// Console output: writes text as it is and flushes, unless quiet.
void ConsolePrint(const char* text);

// Ends an area's progress line, unless quiet: line holds "Linking TAG" and
// its counts, the head being the first head_length characters. While the
// line is still open its rest follows; after a report ended it, the rest
// stands at the start of a line of its own on Windows, and the whole line
// is printed again on POSIX, so that every line there names its area.
void EndProgressLine(const char* line, size_t head_length);

// An error number as reports print it between parentheses: "2" where the
// number stands alone (Windows), "2: No such file or directory" where the
// system gives a reason in words (POSIX). out holds kErrorNumberTextSize
// bytes.
void ErrorNumberText(uint32_t error, char* out);

// For a program that only reads bases (the thread viewer): from now on the
// console part of every report goes to standard error, so that standard
// output carries only the program's listing, and nothing is appended to the
// log file, whatever the configuration names.
void SendReportsToStandardErrorOnly();

// Puts every setting and flag of this module back to its start value.
void ResetLogState();
