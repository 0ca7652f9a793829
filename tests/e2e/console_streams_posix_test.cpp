// Standard output and standard error of a run, on a terminal (a
// pseudo-terminal made by script(1)) and on pipes: the failure reports on
// standard error, also with -q; the banner, progress and counts on standard
// output, silenced by -q; every report on a line of its own, so that no
// line of a captured stream holds a carriage return and no report stands
// over an area's tag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/driver_support.h"

namespace {

class ConsoleStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(WriteFileBytes(dir_.File("t.cfg"), "EchoArea BAD " + dir_.File("bad") + "\nEchoArea GOOD " +
                                                       dir_.File("good") + "\n"));
    ASSERT_TRUE(e2e::WriteTestBase(dir_.File("good"), e2e::ReplyPair()));
    missing_ = "! Cannot open file " + dir_.File("bad") + ".SQD (2: " + std::strerror(2) + ")";
  }

  // Runs a shell command line on a pseudo-terminal, in the folder; returns
  // what the terminal showed, with the terminal's CR LF as LF (a CR left
  // then is one the program wrote).
  ProgramResult OnTerminal(const std::string& command) {
    ProgramOptions options;
    options.working_dir = dir_.path();
    ProgramResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
    std::string shown;
    for (size_t i = 0; i < r.output.size(); ++i) {
      if (r.output[i] == '\r' && i + 1 < r.output.size() && r.output[i + 1] == '\n') continue;
      shown.push_back(r.output[i]);
    }
    r.output = shown;
    return r;
  }

  std::string Tervolan(const std::string& args) { return std::string(TERVOLAN_BINARY) + " t.cfg " + args; }

  TempDir dir_;
  std::string missing_;
};

const char kOut[] = "Squish Message Base Tervolan v2.0\n\nLinking areas\nLinking BAD\nLinking GOOD: 2 of 2\n";

TEST_F(ConsoleStreams, OnATerminalEachReportHasALineOfItsOwn) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/script to make a terminal with";
  // Both streams on the terminal: the area's tag stays, the report follows
  // on the next line.
  ProgramResult r = OnTerminal(Tervolan(""));
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.output, "Squish Message Base Tervolan v2.0\n\nLinking areas\nLinking BAD\n" + missing_ +
                          "\nLinking GOOD: 2 of 2\n");
  // With -q only the report.
  r = OnTerminal(Tervolan("-q"));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, missing_ + "\n");

  // Standard error to a file: the terminal shows standard output alone.
  ASSERT_TRUE(e2e::WriteTestBase(dir_.File("good"), e2e::ReplyPair()));
  r = OnTerminal(Tervolan("2>err.txt"));
  EXPECT_EQ(r.output, kOut);
  EXPECT_EQ(ReadFileBytes(dir_.File("err.txt")), missing_ + "\n");
  // Standard output to a file: the terminal shows the report alone.
  ASSERT_TRUE(e2e::WriteTestBase(dir_.File("good"), e2e::ReplyPair()));
  r = OnTerminal(Tervolan(">out.txt"));
  EXPECT_EQ(r.output, missing_ + "\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("out.txt")), kOut);
}

TEST_F(ConsoleStreams, OnPipesTheStreamsAreApartAndHoldNoCarriageReturn) {
  ProgramResult r = e2e::RunTervolan(dir_, {"t.cfg"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.output, kOut);
  EXPECT_EQ(r.error, missing_ + "\n");

  // -q silences standard output only: a quiet night mails nothing, a
  // failure mails its report.
  r = e2e::RunTervolan(dir_, {"t.cfg", "-q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, missing_ + "\n");
  r = e2e::RunTervolan(dir_, {"t.cfg", "-q", "-fGOOD"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output + r.error, "");

  // Both streams into one pipe, as cron collects them: whole lines in the
  // order written.
  ASSERT_TRUE(e2e::WriteTestBase(dir_.File("good"), e2e::ReplyPair()));
  ProgramOptions options;
  options.working_dir = dir_.path();
  options.merge_stderr = true;
  r = RunProgram(TERVOLAN_BINARY, {"t.cfg"}, options);
  EXPECT_EQ(r.output, "Squish Message Base Tervolan v2.0\n\nLinking areas\nLinking BAD\n" + missing_ +
                          "\nLinking GOOD: 2 of 2\n");
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
}

}  // namespace
