/*
 * Runs a program from start to finish; a failed start returns a default result with started false.
 */
#include "support/run_binary.h"

ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  RunningProgram running;
  if (!StartProgram(binary, args, options, &running)) return ProgramResult();
  return FinishProgram(&running, options.timeout_ms);
}
