// The program as a whole on Windows: "/" switches, the command line as the
// system hands it over, console line ends, and a console that went away.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/driver_support.h"

namespace {

using e2e::kBanner;
using e2e::LogLines;
using e2e::RunTervolan;

class DriverRunWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.File("tervolan.cfg");
    log_ = dir_.File("tervolan.log");
    base_ = dir_.File("area1");
    ASSERT_TRUE(e2e::WriteTestBase(base_, e2e::ReplyPair()));
  }

  void WriteConfig(const std::string& body) {
    ASSERT_TRUE(WriteFileBytes(config_, "LogFile " + log_ + "\n" + body + "EchoArea AREA1 " + base_ + "\n"));
  }

  TempDir dir_;
  std::string config_;
  std::string log_;
  std::string base_;
};

TEST_F(DriverRunWin32, SlashStartsASwitchAndTheConsoleEndsLinesInCrLf) {
  WriteConfig("");
  ProgramResult r = RunTervolan(dir_, {"/q", config_});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.raw_output, "");
  // Linked by subject, the pair keeps the links it got by MSGID.
  r = RunTervolan(dir_, {config_, "/TS"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.raw_output, "Squish Message Base Tervolan v2.0\r\n\r\nLinking areas\r\nLinking AREA1: 0 of 2\r\n");
  // The usage text too, and "/" alone is a switch of its own: an unknown
  // one, named on the console's one stream before the usage text.
  r = RunTervolan(dir_, {config_, "/"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.raw_output.substr(0, 100),
            "! Unknown switch /: expected -f, -k, -p, -q, -s, -t, -$ or -!\r\nSquish Message Base Tervolan v2.0\r\n\r\n");
  EXPECT_NE(r.raw_output.find("\r\n   -q              Be quiet\r\n"), std::string::npos) << r.raw_output;
  // Asked for with "/?", it goes with code 0.
  r = RunTervolan(dir_, {"/?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.raw_output.substr(0, 37), "Squish Message Base Tervolan v2.0\r\n\r\n");
}

TEST_F(DriverRunWin32, TheCommandIsTheRawTextAfterBlankDashBang) {
  WriteConfig("LogLevel 9\n");
  // The runner quotes "a  b" into the command line; the command gets the
  // quotes and the two blanks as typed, and cmd's echo shows them.
  ProgramResult r = RunTervolan(dir_, {config_, "-!", "cmd", "/c", "echo", "a  b", "[%a]"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string(kBanner) + "Running script\n\"a  b\" [AREA1]\n");
  const std::vector<std::string> lines = LogLines(log_);
  ASSERT_EQ(lines.size(), 7u) << r.output;
  EXPECT_EQ(lines[2], "Executed: " + std::string(TERVOLAN_BINARY) + " " + config_ +
                          " -! cmd /c echo \"a  b\" [%a]");
  EXPECT_EQ(lines[4], "Running command: cmd /c echo \"a  b\" [AREA1]");
  EXPECT_EQ(lines[5], "The command has exited with code 0");
}

TEST_F(DriverRunWin32, SlashBangWithoutBlankDashBangLinksEveryArea) {
  WriteConfig("");
  // "/!" ends the switches (so -q after it is not one), but only " -!"
  // starts a command: there is none, and the area is linked.
  ProgramResult r = RunTervolan(dir_, {config_, "/!", "cmd", "/c", "echo", "x", "-q"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking AREA1: 2 of 2\n");
  // A "-!" inside an argument that does not follow a blank starts nothing
  // either; one that does starts the command there.
  r = RunTervolan(dir_, {config_, "/!x-!cmd", "/c", "echo", "no"});
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking AREA1: 0 of 2\n");
  r = RunTervolan(dir_, {config_, "/!", "x", "-!+cmd", "/c", "echo", "yes"});
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nyes\nLinking AREA1: 0 of 2\n");
}

TEST_F(DriverRunWin32, AConsoleThatWentAwayDoesNotEndTheRun) {
  // The reader of the program's output goes away before it writes anything.
  WriteConfig("");
  RunningProgram running;
  ProgramOptions options;
  options.working_dir = dir_.path();
  ASSERT_TRUE(StartProgram(TERVOLAN_BINARY, {config_}, options, &running));
  CloseHandle(reinterpret_cast<HANDLE>(running.output));
  running.output = -1;
  const ProgramResult r = FinishProgram(&running, 60000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                      "Linking AREA1: 2 of 2", "End, Tervolan v2.0"}));
}

TEST_F(DriverRunWin32, WithoutStandardHandlesNoBaseReceivesConsoleText) {
  // No standard handle at all: what the program writes to the console goes
  // nowhere, and no file it opens stands in for one. The missing index is
  // reported while the data file is open.
  ASSERT_EQ(std::remove((base_ + ".SQI").c_str()), 0);
  const std::string data = ReadFileBytes(base_ + ".SQD");
  WriteConfig("");
  std::string command_line = std::string(TERVOLAN_BINARY) + " " + config_;
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process;
  ASSERT_TRUE(CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                             dir_.path().c_str(), &startup, &process));
  CloseHandle(process.hThread);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 4u) << "the area failed";
  EXPECT_TRUE(ReadFileBytes(base_ + ".SQD") == data) << "the data file changed";
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                      "! Cannot open file " + base_ + ".SQI (2)",
                                                      "End, Tervolan v2.0"}));
}

}  // namespace
