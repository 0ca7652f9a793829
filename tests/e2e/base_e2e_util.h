// What the end-to-end tests of area processing share: a scratch folder with
// a configuration file, bases written by the test writer, and runs of the
// built program on them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_style.h"
#include "support/console.h"
#include "support/file_times.h"
#include "support/run_binary.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace base_e2e {

// A base in which one run of Reply linking changes both messages: the
// second answers the first.
inline TestBase TwoMessageThread() {
  TestBase base;
  TestMessage parent;
  parent.umsgid = 1;
  parent.control = "\x01MSGID: 2:5020/1 00000001\x01PID: test";
  parent.subject = "Topic";
  parent.text = "Hello\r";
  TestMessage answer;
  answer.umsgid = 2;
  answer.control = "\x01MSGID: 2:5020/2 00000002\x01REPLY: 2:5020/1 00000001";
  answer.subject = "Re: Topic";
  answer.text = "Hi\r";
  base.messages = {parent, answer};
  return base;
}

inline void ExpectContains(const std::string& output, const std::string& text) {
  EXPECT_NE(std::string::npos, output.find(text)) << "missing: [" << text << "]\nin output:\n" << output;
}

// The run's streams hold the expected console (see support/console.h).
inline void ExpectConsoleHas(const ProgramResult& r, const Console& expected) {
  ::ExpectConsoleHas(r.output, r.error, expected);
}

// A log line as the file holds it: the text and the system's line end.
inline std::string LogLine(const std::string& text) { return text + kTextLineEnd; }

inline void ExpectLacks(const std::string& output, const std::string& text) {
  EXPECT_EQ(std::string::npos, output.find(text)) << "unexpected: [" << text << "]\nin output:\n" << output;
}

// Sets the modification (and access) time far into the past, so that any
// stamp of the program shows.
inline bool AgeFile(const std::string& path) {
  return SetFileTimes(path, 978307200);  // 1 Jan 2001
}

// Waits for the seamed program to reach its pause point; returns the path
// it named, or "" after a minute.
inline std::string WaitForSeam(const std::string& seam_dir) {
  for (int waited = 0; waited < 60000; waited += 10) {
    std::string reached = ReadFileBytes(seam_dir + "/reached");
    if (!reached.empty()) return reached;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

constexpr long long kAgedTime = 978307200LL * 1000000000LL;

class AreaRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    log_path_ = dir_.File("tervolan.log");
  }

  // The stem (configured path) of a base called name in the folder.
  std::string Stem(const std::string& name) const { return dir_.File(name); }

  // Writes a base and returns what was written.
  BuiltBase Write(const std::string& name, const TestBase& base, const char* sqd_ext = ".SQD",
                  const char* sqi_ext = ".SQI") {
    BuiltBase built = BuildBase(base);
    EXPECT_TRUE(WriteBase(Stem(name), built, sqd_ext, sqi_ext));
    return built;
  }

  // Writes the configuration: the log file, extra lines, then one EchoArea
  // line per (tag, base name).
  void Configure(const std::vector<std::pair<std::string, std::string>>& areas,
                 const std::string& extra = "") {
    std::string text = "LogFile " + log_path_ + "\n" + extra;
    for (const auto& area : areas) text += "EchoArea " + area.first + " " + Stem(area.second) + "\n";
    ASSERT_TRUE(WriteFileBytes(dir_.File("tervolan.cfg"), text));
  }

  ProgramResult Run(const std::vector<std::string>& switches = {}, const std::string& binary = TERVOLAN_BINARY,
                    const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = {dir_.File("tervolan.cfg")};
    args.insert(args.end(), switches.begin(), switches.end());
    ProgramOptions options;
    options.working_dir = dir_.path();
    options.environment = environment;
    options.timeout_ms = 120000;
    ProgramResult result = RunProgram(binary, args, options);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(0, result.signal) << result.output;
    return result;
  }

  std::string Log() const { return ReadFileBytes(log_path_); }

  // Starts the test build of the program over the configuration, to pause
  // at its seam point; returns what it named there (a path, or the area tag
  // at "updating"), or "" when it never got there. ReleasePaused lets it go
  // on. Each call starts afresh.
  std::string StartPaused(const std::string& point, RunningProgram* running,
                          const std::vector<std::string>& environment = {}) {
    const std::string seam_dir = dir_.File("seam");
    MakeFolder(seam_dir);
    std::remove((seam_dir + "/reached").c_str());
    std::remove((seam_dir + "/release").c_str());
    ProgramOptions options;
    options.working_dir = dir_.path();
    options.environment = environment;
    options.environment.push_back("TERVOLAN_TEST_SEAM=" + point + ":" + seam_dir);
    if (!StartProgram(TERVOLAN_SEAMED_BINARY, {dir_.File("tervolan.cfg")}, options, running)) return "";
    return WaitForSeam(seam_dir);
  }

  void ReleasePaused() {
    const std::string seam_dir = dir_.File("seam");
    ASSERT_TRUE(WriteFileBytes(seam_dir + "/release", ""));
  }

  TempDir dir_;
  std::string log_path_;
};

}  // namespace base_e2e
