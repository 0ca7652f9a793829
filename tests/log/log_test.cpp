#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/run_options.h"
#include "platform/output_style.h"
#include "support/console.h"
#include "support/squish_writer.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

TEST(LogTimestamp, HasDateTimeShapeAndOptionalLevel) {
  ResetLogState();
  char prefix[kTimestampSize];
  size_t n = LogTimestamp(1, prefix);
  ASSERT_EQ(n, 20u);
  EXPECT_EQ(prefix[2], ' ');
  EXPECT_EQ(prefix[6], ' ');
  EXPECT_EQ(std::string(prefix + 9, 2), "  ");
  EXPECT_EQ(prefix[13], ':');
  EXPECT_EQ(prefix[19], ' ');
  LogLevelShow = true;
  n = LogTimestamp(1, prefix);
  ASSERT_EQ(n, 25u);
  EXPECT_EQ(std::string(prefix + 20, 5), "[ 1] ");
  n = LogTimestamp(12, prefix);
  EXPECT_EQ(std::string(prefix + 20, 5), "[12] ");
  ResetLogState();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ASSERT_FALSE(dir_.path().empty());
    log_ = dir_.File("run.log");
  }
  void TearDown() override {
    ResetLogState();
    gRunOptions = RunOptions();
  }

  void UseLogFile(const std::string& path) { std::snprintf(LogFile, sizeof LogFile, "%s", path.c_str()); }

  // The log file's lines with their prefix of prefix_length characters
  // removed, each followed by "|"; the file must consist of lines ended by
  // the system's line end, with no other CR.
  std::string FileLines(size_t prefix_length = 20) {
    const std::string text = ReadFileBytes(log_);
    const std::string line_end = kTextLineEnd;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(line_end, start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "line without its line end: " << text.substr(start);
        break;
      }
      std::string line = text.substr(start, end - start);
      EXPECT_EQ(line.find('\r'), std::string::npos) << line;
      out += (line.size() >= prefix_length ? line.substr(prefix_length) : line) + "|";
      start = end + line_end.size();
    }
    return out;
  }

  TempDir dir_;
  std::string log_;
};

// Which reports reach the console and the log file, by the report's level,
// LogLevel and -q; a failure report ("! ") and any other report each on
// the stream this system gives it. -q silences failures only where they
// have a stream of their own.
TEST_F(LogTest, LevelsDecideConsoleAndFile) {
  struct Case {
    int level;
    int log_level;
    bool quiet;
    bool on_console;
    bool in_file;
  };
  const Case kCases[] = {
      {1, 8, false, true, true},   {8, 8, false, true, true},   {9, 8, false, false, false},
      {9, 9, false, true, true},   {4, 3, false, true, false},  {1, 0, false, true, false},
      {1, 8, true, true, true},    {9, 9, true, true, true},    {10, 9, false, true, false},
      {9, 8, true, false, false},
  };
  for (const Case& c : kCases) {
    for (const char* text : {"! Report x (7)", "Report x (7)"}) {
      SCOPED_TRACE("level " + std::to_string(c.level) + ", LogLevel " + std::to_string(c.log_level) +
                   (c.quiet ? ", quiet: " : ": ") + text);
      ResetLogState();
      std::remove(log_.c_str());
      UseLogFile(log_);
      LogLevel = c.log_level;
      gRunOptions.quiet = c.quiet;
      ConsoleCapture console;
      LogMessage(c.level, text[0] == '!' ? "! Report %s (%u)" : "Report %s (%u)", "x", 7u);
      Console expected(c.quiet);
      if (c.on_console) text[0] == '!' ? expected.Report(text) : expected.Out(std::string(text) + "\n");
      console.Expect(expected);
      EXPECT_EQ(FileLines(), c.in_file ? std::string("|") + text + "|" : "");
    }
  }
}

TEST_F(LogTest, EveryRunBeginsWithAnEmptyLineAndLinesGetThePrefix) {
  UseLogFile(log_);
  AppendToLog(1, "Begin, Tervolan v2.0", true);
  AppendToLog(9, "not at level 8", true);
  LogLevelShow = true;
  AppendToLog(1, "End, Tervolan v2.0", true);
  // A line that brings its own prefix is written as it stands.
  AppendToLog(1, "as given", false);
  EXPECT_EQ(FileLines(), "|Begin, Tervolan v2.0|[ 1] End, Tervolan v2.0|as given|");
  // LF on POSIX, so that line-based tools see "v2.0" at a line's end; CR
  // LF on Windows.
  const std::string text = ReadFileBytes(log_);
  const std::string line_end = kWindowsBuild ? "\r\n" : "\n";
  EXPECT_EQ(text.substr(0, line_end.size()), line_end);
  EXPECT_EQ(text.substr(text.size() - 8 - line_end.size()), "as given" + line_end);
}

// A report that reaches the console while a progress line is open ends
// that line first: with a line end on standard output on POSIX (the report
// itself goes to standard error when it is a failure), with a carriage
// return on Windows. A report that reaches no console leaves the line open.
TEST_F(LogTest, AReportAfterAnOpenProgressLineEndsItFirst) {
  UseLogFile(log_);
  {
    ConsoleCapture console;
    std::fputs("Linking AREA", stdout);
    ProgressLineOpen = true;
    LogMessage(9, "hidden detail");
    EXPECT_TRUE(ProgressLineOpen);
    LogMessage(1, "! Broken %s", "AREA");
    EXPECT_FALSE(ProgressLineOpen);
    LogMessage(1, "next");
    console.Expect(Console().Open("Linking AREA").Report("! Broken AREA").Out("next\n"));
  }
  {
    // Any report, not only a failure.
    ConsoleCapture console;
    std::fputs("Linking AREA", stdout);
    ProgressLineOpen = true;
    LogMessage(4, "note");
    EXPECT_FALSE(ProgressLineOpen);
    EXPECT_EQ(console.out(), kFailuresOnStandardError ? "Linking AREA\nnote\n" : "Linking AREA\rnote\n");
  }
  EXPECT_EQ(FileLines(), "|! Broken AREA|next|note|");
}

// The area's counts end its progress line: after the head while the line
// is open; after a report, on POSIX the whole line again (each line names
// its area), on Windows the counts at the start of a line.
TEST_F(LogTest, TheCountsEndTheProgressLine) {
  const char line[] = "Linking AREA: 2 of 3";
  {
    ConsoleCapture console;
    std::fputs("Linking AREA", stdout);
    ProgressLineOpen = true;
    EndProgressLine(line, 12);
    EXPECT_FALSE(ProgressLineOpen);
    EXPECT_EQ(console.out(), "Linking AREA: 2 of 3\n");
  }
  {
    ConsoleCapture console;
    std::fputs("Linking AREA", stdout);
    ProgressLineOpen = true;
    LogMessage(1, "! Cannot open log file: x");
    EndProgressLine(line, 12);
    console.Expect(Console().Open("Linking AREA").Report("! Cannot open log file: x")
                       .Out(kFailuresOnStandardError ? "Linking AREA: 2 of 3\n" : ": 2 of 3\n"));
  }
  {
    gRunOptions.quiet = true;
    ConsoleCapture console;
    EndProgressLine(line, 12);
    EXPECT_EQ(console.out(), "");
  }
}

// On POSIX an error number gets its reason in words: the system's text for
// an errno value, the program's meaning for its own numbers.
TEST(ErrorNumberText, GivesTheReasonWhereTheSystemHasWords) {
  char text[kErrorNumberTextSize];
  ErrorNumberText(2, text);
  EXPECT_EQ(std::string(text), ErrorNumber(2));
  ErrorNumberText(32, text);
  EXPECT_EQ(std::string(text), kFailuresOnStandardError ? "32: locked by another program" : "32");
  ErrorNumberText(6, text);
  EXPECT_EQ(std::string(text), kFailuresOnStandardError ? "6: not a regular file" : "6");
  ErrorNumberText(13, text);
  EXPECT_EQ(std::string(text), kFailuresOnStandardError ? "13: Permission denied" : "13");
}

TEST_F(LogTest, LongReportIsCutWithItsPrefixTo511Characters) {
  UseLogFile(log_);
  const std::string long_text(600, 'z');
  ConsoleCapture console;
  LogMessage(1, "! Cannot open file %s (%u)", long_text.c_str(), 2u);
  EXPECT_EQ(console.reports(), "! Cannot open file " + long_text.substr(0, 511 - 20 - 19) + "\n");
  const std::string text = ReadFileBytes(log_);
  const size_t line_end = sizeof kTextLineEnd - 1;
  ASSERT_EQ(text.size(), line_end + 511u + line_end);
  EXPECT_EQ(text.substr(line_end + 20, 19), "! Cannot open file ");
}

TEST_F(LogTest, LogFileThatFailsToOpenIsReportedOnceAndDropped) {
  // A folder cannot be opened for appending.
  // The reason follows on POSIX; Windows keeps the name alone.
  const std::string folder = dir_.path();
  UseLogFile(folder);
  {
    ConsoleCapture console;
    LogMessage(1, "first");
    LogMessage(1, "second");
    AppendToLog(1, "End, Tervolan v2.0", true);
    const std::string report = "! Cannot open log file: " + folder +
                               (kFailuresOnStandardError ? " (" + ErrorNumber(kFolderOpenError) + ")" : "");
    console.Expect(Console().Out("first\n").Report(report).Out("second\n"));
  }
  EXPECT_STREQ(LogFile, "");

  // Also with -q, where failures have a stream of their own.
  ResetLogState();
  UseLogFile(folder);
  gRunOptions.quiet = true;
  {
    ConsoleCapture console;
    LogMessage(1, "quiet");
    console.Expect(Console(true).Report("! Cannot open log file: " + folder +
                                        (kFailuresOnStandardError ? " (" + ErrorNumber(kFolderOpenError) + ")" : "")));
  }
  gRunOptions.quiet = false;

  // A level the file would not take tries nothing.
  ResetLogState();
  UseLogFile(folder);
  {
    ConsoleCapture console;
    LogMessage(9, "detail");
    EXPECT_EQ(console.out() + console.err(), "");
  }
  EXPECT_STREQ(LogFile, folder.c_str());
}

TEST_F(LogTest, WithoutLogFileOnlyTheConsoleGetsReports) {
  ConsoleCapture console;
  LogMessage(1, "only here");
  AppendToLog(1, "nowhere", true);
  EXPECT_EQ(console.out(), "only here\n");
  EXPECT_EQ(ReadFileBytes(log_), "");
}

}  // namespace
