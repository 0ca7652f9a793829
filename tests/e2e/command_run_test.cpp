// Area commands through the whole program: -! runs a command per area
// instead of linking, -!+ before linking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/driver_support.h"
#include "support/system.h"

namespace {

using e2e::BannerConsole;
using e2e::ExpectConsole;
using e2e::kBanner;
using e2e::LogLines;
using e2e::RunTervolan;

// A command that appends "tag|path|short path" to record.txt. On POSIX
// the words are the program's arguments; on Windows they are the command
// line as typed, for cmd.exe (no word needs quotes, so the command line
// shown in the log is the words joined by blanks on both systems).
const std::vector<std::string> kRecorder =
    kWindowsBuild ? std::vector<std::string>{"cmd", "/c", "echo", "%a^|%p^|%s>>record.txt"}
                  : std::vector<std::string>{"/bin/sh", "-c", "echo \"$0|$1|$2\" >> record.txt", "%a", "%p", "%s"};
// Commands that exit with code 5, and that print "[tag]".
const std::vector<std::string> kExitFive = kWindowsBuild ? std::vector<std::string>{"cmd", "/c", "exit", "5"}
                                                         : std::vector<std::string>{"/bin/sh", "-c", "exit 5"};
const std::vector<std::string> kEchoTag = kWindowsBuild ? std::vector<std::string>{"-!cmd", "/c", "echo", "[%a]"}
                                                        : std::vector<std::string>{"-!echo", "[%a]"};

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

class CommandRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.File("tervolan.cfg");
    log_ = dir_.File("tervolan.log");
    a1_ = dir_.File("a1");
    b2_ = dir_.File("b2");
    c3_ = dir_.File("c3");
    ASSERT_TRUE(e2e::WriteTestBase(a1_, e2e::ReplyPair()));
    original_a1_ = ReadFileBytes(a1_ + ".SQD");
  }

  void WriteConfig(int log_level) {
    std::string text = "LogFile " + log_ + "\nLogLevel " + std::to_string(log_level) + "\n";
    text += "EchoArea C3 " + c3_ + "\nEchoArea A1 " + a1_ + "\nEchoArea B2 " + b2_ + "\n";
    ASSERT_TRUE(WriteFileBytes(config_, text));
  }

  ProgramResult Run(std::vector<std::string> args, const std::vector<std::string>& command) {
    args.insert(args.end(), command.begin(), command.end());
    return RunTervolan(dir_, args);
  }

  // What the recorder wrote, with LF line ends.
  std::string Record() {
    std::string text = ReadFileBytes(dir_.File("record.txt"));
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  TempDir dir_;
  std::string config_, log_, a1_, b2_, c3_;
  std::string original_a1_;
};

TEST_F(CommandRun, CommandOnlyRunForEveryArea) {
  WriteConfig(9);
  ProgramResult r = Run({config_, "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string(kBanner) + "Running script\n");
  // Configuration order; only A1 has a data file, so only it has a short
  // path (on Windows its 8.3 form).
  const std::string a1_short = ShortPathOf(a1_ + ".SQD");
  ASSERT_GT(a1_short.size(), 4u);
  const std::string a1_short_stem = a1_short.substr(0, a1_short.size() - 4);
  EXPECT_EQ(Record(), "C3|" + c3_ + "|\nA1|" + a1_ + "|" + a1_short_stem + "\nB2|" + b2_ + "|\n");
  EXPECT_EQ(ReadFileBytes(a1_ + ".SQD"), original_a1_) << "a command-only run links nothing";

  // The command line with the placeholders filled in as they stand.
  auto shown = [](const std::string& tag, const std::string& path, const std::string& short_path) {
    std::string line = Joined(kRecorder);
    for (const auto& fill : {std::make_pair("%a", tag), std::make_pair("%p", path), std::make_pair("%s", short_path)}) {
      line.replace(line.find(fill.first), 2, fill.second);
    }
    return line;
  };
  std::vector<std::string> lines = LogLines(log_);
  std::vector<std::string> expected = {
      "",
      "Begin, Tervolan v2.0",
      "Executed: " + std::string(TERVOLAN_BINARY) + " " + config_ + " -! " + Joined(kRecorder),
      "Running script",
      "Running command: " + shown("C3", c3_, ""),
      "The command has exited with code 0",
      "Running command: " + shown("A1", a1_, a1_short_stem),
      "The command has exited with code 0",
      "Running command: " + shown("B2", b2_, ""),
      "The command has exited with code 0",
      "End, Tervolan v2.0",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(CommandRun, LevelEightLogsNothingAboutCommands) {
  WriteConfig(8);
  std::vector<std::string> args = {config_, "-!"};
  args.insert(args.end(), kExitFive.begin(), kExitFive.end());
  ProgramResult r = Run(args, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(LogLines(log_),
            (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Running script", "End, Tervolan v2.0"}));
}

TEST_F(CommandRun, CommandOutputFollowsTheProgramsOwnLines) {
  WriteConfig(8);
  ProgramResult r = Run({config_}, kEchoTag);
  EXPECT_EQ(r.output, std::string(kBanner) + "Running script\n[C3]\n[A1]\n[B2]\n");
}

TEST_F(CommandRun, CommandThenLinkWithPlus) {
  WriteConfig(8);
  ProgramResult r = Run({config_, "-fA1", "-!+"}, kRecorder);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking A1: 2 of 2\n");
  const std::string a1_short = ShortPathOf(a1_ + ".SQD");
  EXPECT_EQ(Record(), "A1|" + a1_ + "|" + a1_short.substr(0, a1_short.size() - 4) + "\n");
  EXPECT_NE(ReadFileBytes(a1_ + ".SQD"), original_a1_);
}

TEST_F(CommandRun, FailedCommandIsReportedAndTheAreaStillLinked) {
  WriteConfig(8);
  ProgramResult r = Run({config_, "-fA1", "-!+", "tervolan-no-such-program", "%a"}, {});
  EXPECT_EQ(r.exit_code, 1);
  ExpectConsole(r, BannerConsole()
                       .Out("Linking areas\n")
                       .Report("! Failed command: tervolan-no-such-program A1")
                       .Out("Linking A1: 2 of 2\n"));
  std::vector<std::string> lines = LogLines(log_);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "! Failed command: tervolan-no-such-program A1");
}

TEST_F(CommandRun, DashBangAloneLinksEveryArea) {
  WriteConfig(8);
  // No words: no command, so the area is linked, and the header says so.
  ProgramResult r = Run({config_, "-fA1", "-!"}, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking A1: 2 of 2\n");
  EXPECT_EQ(Record(), "");
}

TEST_F(CommandRun, AreaListSelectsAndKDeletesIt) {
  WriteConfig(8);
  std::string list = dir_.File("areas.lst");
  ASSERT_TRUE(WriteFileBytes(list, "b2\nC3\n"));
  ProgramResult r = Run({config_, "-f" + list, "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Record(), "B2|" + b2_ + "|\nC3|" + c3_ + "|\n");
  EXPECT_EQ(ReadFileBytes(list), "b2\nC3\n") << "-f keeps the list";

  ASSERT_TRUE(WriteFileBytes(dir_.File("record.txt"), ""));
  r = Run({config_, "-k" + list, "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Record(), "B2|" + b2_ + "|\nC3|" + c3_ + "|\n");
  EXPECT_FALSE(std::ifstream(list).good()) << "-k deletes the list";
}

TEST_F(CommandRun, KDeletesAnEmptyListButNeverWhatDidNotOpen) {
  WriteConfig(8);
  // An empty list selects nothing and is still deleted.
  std::string list = dir_.File("empty.lst");
  ASSERT_TRUE(WriteFileBytes(list, ""));
  ProgramResult r = Run({config_, "-k" + list, "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kBanner);
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(std::ifstream(list).good()) << "-k deletes the empty list";

  // A FIFO (where there are FIFOs) is not opened as a list: its path is
  // taken as an area name, and the FIFO stays.
  std::string fifo = dir_.File("areas.fifo");
  if (MakeFifo(fifo)) {
    r = Run({config_, "-k" + fifo, "-!"}, kRecorder);
    EXPECT_EQ(r.exit_code, 4);
    ExpectConsole(r, BannerConsole().Report("! No list file or area named " + fifo));
    struct stat st;
    EXPECT_EQ(stat(fifo.c_str(), &st), 0) << "a value that did not open is never deleted";
  }
}

TEST_F(CommandRun, DollarSwitchKeepsOnlyMarkedAreas) {
  ASSERT_TRUE(WriteFileBytes(config_, "EchoArea A1 " + a1_ + "\nEchoArea B2 " + b2_ + " -$\n"));
  ProgramResult r = Run({config_, "-$", "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Record(), "B2|" + b2_ + "|\n");
}

TEST_F(CommandRun, AreaNameInsteadOfAList) {
  WriteConfig(8);
  ProgramResult r = Run({config_, "-kb2", "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Record(), "B2|" + b2_ + "|\n");

  // A name that matches no area: no header line, nothing run, and the
  // report that nothing was selected, on the console and in the log; a
  // failure of the run.
  ASSERT_TRUE(WriteFileBytes(dir_.File("record.txt"), ""));
  std::remove(log_.c_str());
  r = Run({config_, "-fNO.SUCH", "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 4);
  ExpectConsole(r, BannerConsole().Report("! No list file or area named NO.SUCH"));
  EXPECT_EQ(Record(), "");
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0",
                                                       "! No list file or area named NO.SUCH", "End, Tervolan v2.0"}));

  // An empty -f value names nothing at all: a bad command line.
  std::remove(log_.c_str());
  r = Run({config_, "-f", "-!"}, kRecorder);
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(Record(), "");
  EXPECT_EQ(ReadFileBytes(log_), "");
}

}  // namespace
