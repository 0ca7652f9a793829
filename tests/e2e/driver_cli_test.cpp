// The program as a whole: the command line, the start-up, the exit codes.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#endif
#include <cstdlib>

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

const char kUsage[] =
    "Links messages by Subjects or by MSGID/REPLY fields\n"
    "\n"
    "Usage: TERVOLAN <config> [-f|k<list>] [-p] [-q] [-s<num>] [-t<type>] [-$]\n"
    "               [-![+] <command>]\n"
    "\n"
    "   <config>        Squish-style configuration file\n"
    "   <list>          Area list file or individual area name\n"
    "   -f              Process only specified area or areas from the list file\n"
    "   -k              The same as -f, but delete list file at exit\n"
    "   -p              Treat Russian letters like 'p','y' as similar Latin ones\n"
    "   -q              Be quiet\n"
    "   -s<num>         Compare first <num> symbols of subjects (without Re:)\n"
    "   -t<type>        Link type, where <type> is a single character:\n"
    "                   f  for the 'Flat'  type\n"
    "                   r  for the 'Reply' type (default)\n"
    "                   s  for the 'Subj'  type\n"
    "                   t  for the 'TimEd' type\n"
    "   -$              Link only echo areas with -$ flag\n"
    "   -! <command>    Instead of linking, just run <command> for each listed area\n"
    "   -!+ <command>   The same as -!, but link area after running <command>\n"
    "                   The following parameters can be used in <command>:\n"
    "                   %a  Area tag\n"
    "                   %p  Area path\n"
    "                   %s  Area path containing short names only\n";

class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.File("tervolan.cfg");
    log_ = dir_.File("tervolan.log");
  }

  void WriteConfig(const std::string& body) {
    ASSERT_TRUE(WriteFileBytes(config_, "LogFile " + log_ + "\n" + body));
  }

  TempDir dir_;
  std::string config_;
  std::string log_;
};

// Asked for, the usage text goes to standard output with code 0, also with
// -q; --version gives the banner line alone.
TEST_F(DriverRun, UsageTextByteForByte) {
  WriteConfig("");
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-h"}, {"-?"}, {"/?"}, {"--help"}, {config_, "-q", "-H"},
  };
  for (const auto& args : cases) {
    const ProgramResult r = RunTervolan(dir_, args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << (args.empty() ? "" : args.back());
    EXPECT_EQ(r.output, std::string(kBanner) + kUsage) << (args.empty() ? "" : args.back());
    EXPECT_EQ(r.error, "");
  }
  const ProgramResult version = RunTervolan(dir_, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "Squish Message Base Tervolan v2.0\n");
  EXPECT_EQ(ReadFileBytes(log_), "") << "the usage text writes no log";
}

// A bad command line names its first bad argument on one line, shows the
// usage text after it (where failures go: standard error on POSIX) and
// ends with code 64, also with -q; nothing is logged.
TEST_F(DriverRun, ABadCommandLineSaysWhatIsWrongAndEndsWith64) {
  WriteConfig("");
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::string switches = ": expected -f, -k, -p, -q, -s, -t, -$ or -!";
  std::vector<Case> cases = {
      {{config_, "-q", "-tx"}, "! Invalid link type -tx: expected -tf, -tr, -ts or -tt"},
      {{config_, "-tTimEd"}, "! Invalid link type -tTimEd: expected -tf, -tr, -ts or -tt"},
      {{"-c" + config_, config_}, "! Unexpected argument " + config_ + ": the configuration file is already " + config_},
      {{config_, "-z"}, "! Unknown switch -z" + switches},
      {{config_, "--quiet"}, "! Unknown switch --quiet" + switches},
      {{config_, "-f", "SU.GENERAL"},
       "! -f needs a list file or an area tag right after it, without a blank: -fNAME"},
      {{config_, "-s", "40"}, "! -s needs a number right after it, without a blank: -s40"},
      {{"-q"}, "! No configuration file: expected its path as an argument"},
      // "/z" is a switch on Windows, a second path on POSIX.
      {{config_, "/z"}, kWindowsBuild ? "! Unknown switch /z" + switches
                                      : "! Unexpected argument /z: the configuration file is already " + config_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const ProgramResult r = RunTervolan(dir_, c.args);
    EXPECT_EQ(r.exit_code, 64);
    const std::string shown = c.problem + "\n" + kBanner + kUsage;
    EXPECT_EQ(kFailuresOnStandardError ? r.error : r.output, shown);
    EXPECT_EQ(kFailuresOnStandardError ? r.output : r.error, "");
  }
  EXPECT_EQ(ReadFileBytes(log_), "") << "a bad command line writes no log";
}

TEST_F(DriverRun, MissingConfigurationEndsWithCodeThree) {
  std::string missing = dir_.File("missing.cfg");
  std::string marker = dir_.File("ran");
  ProgramResult r = RunTervolan(dir_, {missing, "-!", "/bin/sh", "-c", "echo > ran"});
  EXPECT_EQ(r.exit_code, 3);
  const std::string report = "! Cannot open file " + missing + " (" + ErrorNumber(2) + ")";
  ExpectConsole(r, BannerConsole().Report(report));
  EXPECT_EQ(ReadFileBytes(marker), "");

  // With -q the report still shows where failures have a stream of their
  // own: a mistyped path in a cron line reaches the sysop's mail.
  r = RunTervolan(dir_, {"-q", missing});
  EXPECT_EQ(r.exit_code, 3);
  ExpectConsole(r, Console(true).Report(report));
}

TEST_F(DriverRun, EmptyAreaTableWritesBeginAndEndOnly) {
  WriteConfig("LogLevel 8\n");
  ProgramResult r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kBanner);
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "End, Tervolan v2.0"}));
}

TEST_F(DriverRun, ExecutedLineAboveLevelEight) {
  WriteConfig("LogLevel 9\n");
  ProgramResult r = RunTervolan(dir_, {config_, "-s5", "-!", "echo", "a  b"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> lines = LogLines(log_);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Begin, Tervolan v2.0");
  // POSIX shows the arguments joined by blanks; Windows the command line as
  // the system handed it over (here as the test's runner quoted it).
  EXPECT_EQ(lines[2], std::string("Executed: ") + TERVOLAN_BINARY + " " + config_ +
                          (kWindowsBuild ? " -s5 -! echo \"a  b\"" : " -s5 -! echo a  b"));

  // A long command line is cut to 2047 characters with the line's head.
  std::remove(log_.c_str());
  const std::string long_argument = "-s" + std::string(3000, '7');
  RunTervolan(dir_, {config_, long_argument});
  lines = LogLines(log_);
  ASSERT_GE(lines.size(), 3u);
  const std::string executed = std::string("Executed: ") + TERVOLAN_BINARY + " " + config_ + " " + long_argument;
  EXPECT_EQ(lines[2], executed.substr(0, 2047));

  WriteConfig("LogLevel 8\n");
  std::remove(log_.c_str());
  RunTervolan(dir_, {config_});
  EXPECT_EQ(LogLines(log_).size(), 3u);
}

// args followed by a command that succeeds and prints nothing.
std::vector<std::string> WithCommand(std::vector<std::string> args) {
  for (const std::string& word : QuietCommand()) args.push_back(word);
  return args;
}

TEST_F(DriverRun, LogSettingsShapeTheLogFile) {
  // A folder stands for a log file that cannot be opened.
  const std::string folder = dir_.File("logs");
  ASSERT_TRUE(MakeFolder(folder));
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    Console console;
    int exit_code;
    std::string log;  // the file's lines with every 20-character prefix removed, each ended by "|"
  };
  // The reason for the log file follows its name where reports carry reasons.
  const std::string log_reason = kFailuresOnStandardError ? " (" + ErrorNumber(kFolderOpenError) + ")" : "";
  const std::string missing = "! Cannot open file " + dir_.File("none") + ".SQD (" + ErrorNumber(2) + ")";
  const Case kCases[] = {
      {"LogLevelShow puts the level after the time", "LogFile " + log_ + "\nLogLevelShow\n", {config_},
       BannerConsole(), 0, "|[ 1] Begin, Tervolan v2.0|[ 1] End, Tervolan v2.0|"},
      {"LogLevel 0 writes nothing", "LogFile " + log_ + "\nLogLevel 0\n", {config_}, BannerConsole(), 0, ""},
      {"a log file that fails to open is reported once", "LogFile " + folder + "\nEchoArea A " +
       dir_.File("none") + "\n", WithCommand({config_, "-!"}),
       BannerConsole().Report("! Cannot open log file: " + folder + log_reason).Out("Running script\n"), 0, ""},
      {"-q silences the console but failures, not the log", "LogFile " + log_ + "\nEchoArea A " + dir_.File("none") + "\n",
       WithCommand({config_, "-q", "-!+"}), Console(true).Open("Linking A").Report(missing), 4,
       "|Begin, Tervolan v2.0|Linking areas|" + missing + "|End, Tervolan v2.0|"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(log_.c_str());
    ASSERT_TRUE(WriteFileBytes(config_, c.config));
    ProgramResult r = RunTervolan(dir_, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    ExpectConsole(r, c.console);
    std::string log;
    for (const std::string& line : LogLines(log_)) log += line + "|";
    if (ReadFileBytes(log_).empty()) log.clear();
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(DriverRun, LinkingRunSetsExitCodeOne) {
  std::string base = dir_.File("area1");
  ASSERT_TRUE(e2e::WriteTestBase(base, e2e::ReplyPair()));
  WriteConfig("EchoArea AREA1 " + base + "\n");
  ProgramResult r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking AREA1: 2 of 2\n");
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                      "Linking AREA1: 2 of 2", "End, Tervolan v2.0"}));
  // Nothing left to change: code 0.
  r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking AREA1: 0 of 2\n");
}

#if !defined(_WIN32)
// Descriptors and signals: the Windows build has neither (its twins are in
// driver_cli_win32_test.cpp).

// In a forked child: gives it a mount namespace of its own (inside a user
// namespace when it has not the right to make one) in which /dev is an
// empty file system, so that the null device cannot be opened. False when
// the system does not allow that.
bool HideNullDevice() {
  if (unshare(CLONE_NEWNS) != 0) {
    const std::string uid_map = "0 " + std::to_string(getuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(getgid()) + " 1";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteFileBytes("/proc/self/setgroups", "deny") || !WriteFileBytes("/proc/self/uid_map", uid_map) ||
        !WriteFileBytes("/proc/self/gid_map", gid_map)) {
      return false;
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
}

constexpr int kNoNamespace = 102;  // the exit code of a child that could not hide /dev/null

// Runs the program in folder with its standard output on stdout_fd, or
// with standard output and error closed when stdout_fd is -1; with
// without_null_device, where /dev/null cannot be opened (exit code
// kNoNamespace when that cannot be arranged). Returns the wait status.
int RunWithStandardOutput(const TempDir& folder, int stdout_fd, const std::vector<std::string>& args,
                          bool without_null_device = false) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), TERVOLAN_BINARY);
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (chdir(folder.path().c_str()) != 0) _exit(100);
    if (without_null_device && !HideNullDevice()) _exit(kNoNamespace);
    if (stdout_fd >= 0) {
      dup2(stdout_fd, 1);
    } else {
      close(1);
      close(2);
    }
    execv(TERVOLAN_BINARY, argv.data());
    _exit(101);
  }
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

TEST_F(DriverRun, AConsoleThatWentAwayDoesNotEndTheRun) {
  // Standard output is a pipe whose reader has already gone; a command
  // started by the run still gets the default handling of a broken pipe.
  std::string base = dir_.File("area1");
  ASSERT_TRUE(e2e::WriteTestBase(base, e2e::ReplyPair()));
  WriteConfig("EchoArea AREA1 " + base + "\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int status = RunWithStandardOutput(dir_, fds[1], {config_, "-!+", "/bin/sh", "-c",
                                                    "grep SigIgn /proc/self/status > sigpipe.txt"});
  close(fds[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                      "Linking AREA1: 2 of 2", "End, Tervolan v2.0"}));
  // SigIgn is a hexadecimal mask; SIGPIPE (13) is its bit 12.
  std::string line = ReadFileBytes(dir_.File("sigpipe.txt"));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(DriverRun, ClosedStandardStreamsNeverReceiveABase) {
  // With standard output closed, the data file would get its number 1 and
  // the report about the missing index would be written into it; also
  // where the null device is missing (a chroot, a bare container) and the
  // closed descriptor cannot be filled.
  std::string base = dir_.File("area1");
  WriteConfig("EchoArea AREA1 " + base + "\n");
  for (bool without_null_device : {false, true}) {
    SCOPED_TRACE(without_null_device ? "without /dev/null" : "with /dev/null");
    ASSERT_TRUE(e2e::WriteTestBase(base, e2e::ReplyPair()));
    ASSERT_EQ(std::remove((base + ".SQI").c_str()), 0);
    std::remove(log_.c_str());  // each case logs afresh
    const std::string data = ReadFileBytes(base + ".SQD");
    int status = RunWithStandardOutput(dir_, -1, {config_}, without_null_device);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
      std::printf("case without /dev/null skipped: no mount namespace can be made here\n");
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 4);
    const std::string after = ReadFileBytes(base + ".SQD");
    EXPECT_TRUE(after == data) << "the data file changed; it begins: " << after.substr(0, 64);
    EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                        "! Cannot open file " + base + ".SQI (" + ErrorNumber(2) + ")",
                                                        "End, Tervolan v2.0"}));
  }
}

#endif  // !defined(_WIN32)

TEST_F(DriverRun, QuietRunPrintsNothing) {
  std::string base = dir_.File("area1");
  ASSERT_TRUE(e2e::WriteTestBase(base, e2e::ReplyPair()));
  WriteConfig("EchoArea AREA1 " + base + "\n");
  ProgramResult r = RunTervolan(dir_, {config_, "-q"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(LogLines(log_).size(), 5u);
}

TEST_F(DriverRun, LinkTypeSwitchOverridesTheDefault) {
  // The messages agree by subject only: the default (Reply) links nothing,
  // -ts links them, and the LinkType keyword does not count against -t.
  std::string base = dir_.File("area1");
  ASSERT_TRUE(e2e::WriteTestBase(base, e2e::SubjectPair()));
  WriteConfig("LinkType Reply\nEchoArea AREA1 " + base + "\n");
  EXPECT_EQ(RunTervolan(dir_, {config_, "-q"}).exit_code, 0);
  EXPECT_EQ(RunTervolan(dir_, {config_, "-q", "-tS"}).exit_code, 1);
}

TEST_F(DriverRun, SubjectLengthSwitchReachesTheSubjectKeys) {
  // "Weekend meeting" and "Weekend plans" share their first 8 characters
  // only: the default key length (15) keeps them apart, -s8 joins them.
  std::string base = dir_.File("area1");
  TestBase pair = e2e::SubjectPair();
  pair.messages[0].subject = "Weekend meeting";
  pair.messages[1].subject = "Re: Weekend plans";
  ASSERT_TRUE(e2e::WriteTestBase(base, pair));
  WriteConfig("EchoArea AREA1 " + base + " -$l2\n");
  EXPECT_EQ(RunTervolan(dir_, {config_, "-q"}).exit_code, 0);
  EXPECT_EQ(RunTervolan(dir_, {config_, "-q", "-s8"}).exit_code, 1);
}

TEST_F(DriverRun, LaterConfigSwitchReplacesThePath) {
  std::string other = dir_.File("other.cfg");
  WriteConfig("");
  EXPECT_EQ(RunTervolan(dir_, {other, "-q", "-c" + config_}).exit_code, 0);
  EXPECT_EQ(LogLines(log_).size(), 3u);
}

}  // namespace
