// The end-to-end tests' program runner: output, exit status, environment,
// working folder and the time limit.
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/temp_dir.h"

namespace {

TEST(RunProgramTest, CollectsOutputExitCodeAndEnvironment) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ProgramOptions options;
  options.working_dir = dir.path();
  options.environment = {"TERVOLAN_RUN_PROBE=seen"};
  // The shell gets printf 'a\nb', and printf writes that line break but none at the end, so the
  // probe's value follows b directly: a, then bseen, then the folder.
  ProgramResult r = RunProgram("/bin/sh", {"-c", "printf 'a\\nb'; echo \"$TERVOLAN_RUN_PROBE\"; pwd; exit 3"},
                               options);
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_EQ("a\nbseen\n" + dir.path() + "\n", r.output);
}

TEST(RunProgramTest, StderrOnlyWhenMerged) {
  ProgramOptions options;
  EXPECT_EQ("", RunProgram("/bin/sh", {"-c", "echo oops >&2"}, options).output);
  options.merge_stderr = true;
  EXPECT_EQ("oops\n", RunProgram("/bin/sh", {"-c", "echo oops >&2"}, options).output);
}

TEST(RunProgramTest, KillsAProgramThatOverrunsItsTime) {
  ProgramOptions options;
  options.timeout_ms = 100;
  // With exec the sleep takes over the shell's process, so the kill ends the sleep itself and
  // leaves none running on.
  ProgramResult r = RunProgram("/bin/sh", {"-c", "exec sleep 30"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(SIGKILL, r.signal);
  EXPECT_EQ(-1, r.exit_code);
}

TEST(RunProgramTest, AMissingProgramExitsWith127) {
  ProgramResult r = RunProgram("/nonexistent/program", {});
  // A missing program still counts as started here; it shows only in the exit code, 127 as in a
  // shell.
  ASSERT_TRUE(r.started);
  EXPECT_EQ(127, r.exit_code);
}

}  // namespace
