// Runs a built program for end-to-end tests: arguments, extra environment,
// a working folder, a time limit; collects its standard output (and, when
// asked, its standard error) and its exit status.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
  std::string working_dir;              // empty: the test's own
  std::vector<std::string> environment; // "NAME=VALUE" added to (or replacing in) ours
  int timeout_ms = 60000;               // the program is killed after this
  bool merge_stderr = false;            // stderr into the same output
};

struct ProgramResult {
  bool started = false;
  int exit_code = -1;  // the exit status; -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string output;
};

// A started program whose output is still to be collected.
struct RunningProgram {
  int pid = -1;
  int output_fd = -1;
};

// Starts binary with args (argv[0] is binary). False when it could not start.
// With TERVOLAN_TEST_WRAPPER set in our environment, the program's own
// binaries run under that command (scripts/test.sh runs them under valgrind).
bool StartProgram(const std::string& binary, const std::vector<std::string>& args,
                  const ProgramOptions& options, RunningProgram* running);

// Reads the output until the program closes it, waits for it and returns
// the result. Kills the program when options.timeout_ms passes.
ProgramResult FinishProgram(RunningProgram* running, int timeout_ms);

// StartProgram followed by FinishProgram.
ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const ProgramOptions& options = ProgramOptions());
