// Reading the command line into the run options.
#pragma once

#include <cstddef>

#include "command/command_template.h"
#include "log/run_options.h"

enum class CommandLineResult {
  kRun,    // the options are complete; the run goes ahead
  kUsage,  // the command line is not valid: show the usage text
};

// What the walk over the arguments found besides the options.
struct CommandLine {
  // The area command: the words after -! (empty when there is none).
  CommandWords command;
};

// Walks argv[1..argc-1] from left to right and fills options (which should
// hold its initial values). A switch starts with one of prefixes; the
// character after it selects the switch (either letter case) and the rest
// is its value; any other argument is the configuration path. The first
// argument whose selecting character is "!" ends the walk, and the command
// is looked for:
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
