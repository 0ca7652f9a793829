// Runs a built program for end-to-end tests: arguments, extra environment,
// a working folder, a time limit; collects its standard output and its
// standard error (apart, or together when asked) and its exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramOptions {
  std::string working_dir;              // empty: the test's own
  std::vector<std::string> environment; // "NAME=VALUE" added to (or replacing in) ours
  int timeout_ms = 60000;               // the program is killed after this
  bool merge_stderr = false;            // stderr into the same output, in the order written
};

struct ProgramResult {
  bool started = false;
  // The exit status; -1 when killed by a signal. On Windows a program ended
  // by an exception exits with the exception's code (0xC0000005 ...).
  int exit_code = -1;
  int signal = 0;      // the signal that ended it, 0 if none (POSIX)
  bool timed_out = false;
  // What the program wrote. On Windows, where console lines end in CR LF,
  // every CR LF is given here as LF, so that expectations hold on both
  // systems; raw_output keeps the bytes as written.
  std::string output;
  std::string raw_output;
  // What it wrote to standard error, when not merged (CR LF as LF on
  // Windows, as above).
  std::string error;
};

// A started program whose output is still to be collected.
struct RunningProgram {
  intptr_t process = -1;  // process id (POSIX) or process handle (Windows)
  intptr_t output = -1;   // read end of the output pipe
  intptr_t error = -1;    // read end of the error pipe, -1 when merged
};

// Starts binary with args (argv[0] is binary). False when it could not start.
// With TERVOLAN_TEST_WRAPPER set in our environment, the program's own
// binaries run under that command (scripts/test.sh runs them under valgrind;
// POSIX only). On Windows the arguments are quoted into one command line so
// that the program's C runtime splits them back as given.
bool StartProgram(const std::string& binary, const std::vector<std::string>& args,
                  const ProgramOptions& options, RunningProgram* running);

// Reads both outputs until the program closes them, waits for it and returns
// the result. Kills the program when options.timeout_ms passes.
ProgramResult FinishProgram(RunningProgram* running, int timeout_ms);

// StartProgram followed by FinishProgram.
ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const ProgramOptions& options = ProgramOptions());

#if defined(_WIN32)
// One argument in the form the C runtime's splitter reads back as given:
// plain when it has no blank, tab or quote and is not empty; otherwise in
// quotes, each quote escaped by a backslash and the backslashes before a
// quote (or the closing one) doubled.
std::string QuoteArgument(const std::string& argument);
#endif
