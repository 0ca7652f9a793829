// Reading the command line into the run options.
#pragma once

#include <cstddef>

#include "command/command_template.h"
#include "log/run_options.h"

enum class CommandLineResult {
  kRun,         // the options are complete; the run goes ahead
  kHelp,        // asked for the usage text: no argument, -h, -?, /?, --help
  kVersion,     // --version: the banner line
  kUsageError,  // the command line is not valid: problem says why
};

// Room for the line that names a bad argument, terminator included.
constexpr size_t kUsageProblemSize = 512;

// What the walk over the arguments found besides the options.
struct CommandLine {
  // The area command: the words after -! (empty when there is none).
  CommandWords command;
  // With kUsageError: one line, beginning with "! ", that names the
  // argument and what was expected in its place (no line end).
  char problem[kUsageProblemSize] = "";
};

// Walks argv[1..argc-1] from left to right and fills options (which should
// hold its initial values). No argument at all asks for the usage text.
// "--help" and "/?" (on every system) ask for it too, "--version" for the
// banner line. A switch starts with one of prefixes; the character after
// it selects the switch (either letter case) and the rest is its value
// ("h" and "?" ask for the usage text); any other argument is the
// configuration path. The first of these stops the walk with kUsageError:
// an unknown switch, a second plain argument, a -c, -f or -k without its
// value, a -s value that is no number, a -t value that is not one of the
// four letters, and, at the end, no configuration path. The first argument
// whose selecting character is "!" ends the walk, and the command is looked
// for:
// - with raw (the unsplit command line), in raw from its second character
//   on, at the first blank or tab followed by "-!": a "+" right after it
//   sets linkAfterCommand, anything else clears it; blanks are skipped; the
//   rest of raw, when not empty, is the command, one word as typed. Without
//   such a place there is no command and linkAfterCommand stays.
// - without raw, in argv, at the first argument starting with "-!" (the
//   "+" and the blanks as above); the rest of that argument, when not
//   empty, is the first word, every later argument one more.
// Pointers into argv and raw are kept. Touches no global.
CommandLineResult ParseCommandLine(int argc, char* const* argv, const char* raw, const char* prefixes,
                                   RunOptions* options, CommandLine* command_line);

// The raw command line: the arguments, the program's name first, joined by
// single blanks, cut to size - 1 characters. Returns its length.
size_t JoinCommandLine(int argc, char* const* argv, char* out, size_t size);
