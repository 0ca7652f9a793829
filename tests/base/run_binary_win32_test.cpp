// The end-to-end tests' program runner on Windows: the command line it
// quotes, output with its line ends, exit codes, environment, working
// folder and the time limit. The program run is the system's cmd.exe.
#include "support/run_binary.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The arguments the C runtime of a started program splits from what the
// runner quoted (CommandLineToArgvW follows the same rules).
std::vector<std::string> SplitBack(const std::string& command_line) {
  std::vector<std::string> args;
  std::wstring wide(command_line.begin(), command_line.end());
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
  if (split == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    std::wstring w = split[i];
    args.push_back(std::string(w.begin(), w.end()));
  }
  LocalFree(split);
  return args;
}

TEST(RunProgramTest, QuotedArgumentsSplitBackAsGiven) {
  const std::vector<std::string> cases = {
      "plain", "two words", "", "tab\there", "quote\"inside", "\"", "trailing\\", "ends in \\",
      "\\\"", "a\\\\b c", "\\\\server\\share\\x y\\", "-!", "%a"};
  std::string command_line = "program";
  for (const std::string& c : cases) command_line += " " + QuoteArgument(c);
  EXPECT_EQ(cases, SplitBack(command_line)) << command_line;
  EXPECT_EQ("plain", QuoteArgument("plain"));
  EXPECT_EQ("\"\"", QuoteArgument(""));
}

TEST(RunProgramTest, CollectsOutputExitCodeEnvironmentAndFolder) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ProgramOptions options;
  options.working_dir = dir.path();
  options.environment = {"TERVOLAN_RUN_PROBE=seen"};
  ProgramResult r = RunProgram("cmd.exe", {"/c", "echo %TERVOLAN_RUN_PROBE%& cd& exit 3"}, options);
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_EQ("seen\n" + dir.path() + "\n", r.output);
  EXPECT_EQ("seen\r\n" + dir.path() + "\r\n", r.raw_output);
  EXPECT_EQ(nullptr, std::getenv("TERVOLAN_RUN_PROBE")) << "the runner's own environment is left as it was";
}

TEST(RunProgramTest, StderrOnlyWhenMerged) {
  ProgramOptions options;
  EXPECT_EQ("", RunProgram("cmd.exe", {"/c", "echo oops 1>&2"}, options).output);
  options.merge_stderr = true;
  EXPECT_EQ("oops \n", RunProgram("cmd.exe", {"/c", "echo oops 1>&2"}, options).output);
}

TEST(RunProgramTest, KillsAProgramThatOverrunsItsTime) {
  ProgramOptions options;
  options.timeout_ms = 300;
  // Started directly: the runner ends the program it started, not what
  // that one may have started in turn.
  ProgramResult r = RunProgram("ping.exe", {"-n", "30", "127.0.0.1"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(-1, r.exit_code);
}

TEST(RunProgramTest, AMissingProgramDoesNotStart) {
  ProgramResult r = RunProgram("Z:\\nonexistent\\program.exe", {});
  EXPECT_FALSE(r.started);
}

}  // namespace
