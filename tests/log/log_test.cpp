#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log/run_options.h"
#include "support/squish_writer.h"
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
  // removed, each followed by "|"; the file must consist of CR LF lines.
  std::string FileLines(size_t prefix_length = 20) {
    std::string text = ReadFileBytes(log_);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "line without CR LF: " << text.substr(start);
        break;
      }
      std::string line = text.substr(start, end - start);
      out += (line.size() >= prefix_length ? line.substr(prefix_length) : line) + "|";
      start = end + 2;
    }
    return out;
  }

  TempDir dir_;
  std::string log_;
};

// Which reports reach the console and the log file, by the report's level,
// LogLevel and -q.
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
      {1, 8, true, false, true},   {9, 9, true, false, true},   {10, 9, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", LogLevel " + std::to_string(c.log_level) +
                 (c.quiet ? ", quiet" : ""));
    ResetLogState();
    std::remove(log_.c_str());
    UseLogFile(log_);
    LogLevel = c.log_level;
    gRunOptions.quiet = c.quiet;
    testing::internal::CaptureStdout();
    LogMessage(c.level, "! Report %s (%u)", "x", 7u);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, c.on_console ? "! Report x (7)\n" : "");
    EXPECT_EQ(FileLines(), c.in_file ? "|! Report x (7)|" : "");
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
  const std::string text = ReadFileBytes(log_);
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  EXPECT_EQ(text.substr(text.size() - 10), "as given\r\n");
}

TEST_F(LogTest, ReportAfterAnOpenProgressLineStartsWithCarriageReturn) {
  UseLogFile(log_);
  ProgressLineOpen = true;
  testing::internal::CaptureStdout();
  LogMessage(9, "hidden detail");  // reaches no console: the flag stays
  EXPECT_TRUE(ProgressLineOpen);
  LogMessage(1, "! Broken %s", "AREA");
  EXPECT_FALSE(ProgressLineOpen);
  LogMessage(1, "next");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r! Broken AREA\nnext\n");
  EXPECT_EQ(FileLines(), "|! Broken AREA|next|");
}

TEST_F(LogTest, LongReportIsCutWithItsPrefixTo511Characters) {
  UseLogFile(log_);
  const std::string long_text(600, 'z');
  testing::internal::CaptureStdout();
  LogMessage(1, "! Cannot open file %s (%u)", long_text.c_str(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "! Cannot open file " + long_text.substr(0, 511 - 20 - 19) + "\n");
  const std::string text = ReadFileBytes(log_);
  ASSERT_EQ(text.size(), 2u + 511u + 2u);
  EXPECT_EQ(text.substr(2 + 20, 19), "! Cannot open file ");
}

TEST_F(LogTest, LogFileThatFailsToOpenIsReportedOnceAndDropped) {
  // A folder cannot be opened for appending.
  const std::string folder = dir_.path();
  UseLogFile(folder);
  testing::internal::CaptureStdout();
  LogMessage(1, "first");
  LogMessage(1, "second");
  AppendToLog(1, "End, Tervolan v2.0", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n! Cannot open log file: " + folder + "\nsecond\n");
  EXPECT_STREQ(LogFile, "");

  // A level the file would not take tries nothing.
  ResetLogState();
  UseLogFile(folder);
  testing::internal::CaptureStdout();
  LogMessage(9, "detail");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(LogFile, folder.c_str());
}

TEST_F(LogTest, WithoutLogFileOnlyTheConsoleGetsReports) {
  testing::internal::CaptureStdout();
  LogMessage(1, "only here");
  AppendToLog(1, "nowhere", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "only here\n");
  EXPECT_EQ(ReadFileBytes(log_), "");
}

}  // namespace
