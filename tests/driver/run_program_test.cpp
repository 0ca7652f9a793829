#include "driver/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/memory.h"
#include "platform/arguments.h"
#include "platform/output_style.h"

namespace {

// Runs the program in this process on args (the program's name first).
// Where the system hands over the unsplit command line, it is given as the
// arguments joined by blanks.
int RunInProcess(std::vector<std::string> args) {
  std::string raw;
  for (const std::string& a : args) raw += (raw.empty() ? "" : " ") + a;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return RunProgram(static_cast<int>(args.size()), argv.data(),
                    PlatformRawCommandLine() != nullptr ? raw.c_str() : nullptr);
}

// The command template is made before the banner; without room for it the
// run ends with code 2. -q before -! keeps the report off a console that
// has one stream (Windows); where failures have a stream of their own
// (POSIX), the report shows there also with -q.
TEST(RunProgramInProcessDeathTest, NoMemoryForTheCommandTemplateEndsWithCodeTwo) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        SetAllocationFailureCountdown(0);
        RunInProcess({"tervolan", "nonexistent/tervolan.cfg", "-!", "echo", "%a"});
      },
      ::testing::ExitedWithCode(2), "^! Not enough memory\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        SetAllocationFailureCountdown(0);
        RunInProcess({"tervolan", "-q", "nonexistent/tervolan.cfg", "-!echo"});
      },
      ::testing::ExitedWithCode(2), kFailuresOnStandardError ? "^! Not enough memory\n$" : "^$");
}

}  // namespace
