// Shared pieces of the end-to-end tests of the program: a scratch folder
// with a configuration, small bases, the log file's lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/output_style.h"
#include "support/console.h"
#include "support/run_binary.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace e2e {

constexpr char kBanner[] = "Squish Message Base Tervolan v2.0\n\n";

// Runs the program in folder with args.
inline ProgramResult RunTervolan(const TempDir& folder, const std::vector<std::string>& args) {
  ProgramOptions options;
  options.working_dir = folder.path();
  return RunProgram(TERVOLAN_BINARY, args, options);
}

// True when line begins with the log prefix "DD Mon YY  HH:MM:SS ".
inline bool HasLogPrefix(const std::string& line) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (line.size() < 20) return false;
  auto two = [&](size_t at, int high) {
    if (line[at] < '0' || line[at] > '9' || line[at + 1] < '0' || line[at + 1] > '9') return false;
    return (line[at] - '0') * 10 + (line[at + 1] - '0') <= high;
  };
  bool month = false;
  for (const char* name : kMonths) month = month || line.compare(3, 3, name) == 0;
  return two(0, 31) && line.compare(0, 2, "00") != 0 && line[2] == ' ' && month && line[6] == ' ' &&
         two(7, 99) && line.compare(9, 2, "  ") == 0 && two(11, 23) && line[13] == ':' && two(14, 59) &&
         line[16] == ':' && two(17, 60) && line[19] == ' ';
}

// The log file's lines without their 20-character time prefix; the empty
// line that starts each run is kept as "". Every line must end in the
// system's line end (LF on POSIX, CR LF on Windows), no other CR may stand
// in a line, and every line but the empty ones must carry the prefix.
inline std::vector<std::string> LogLines(const std::string& path) {
  const std::string text = ReadFileBytes(path);
  const std::string line_end = kTextLineEnd;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(line_end, start);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": a line without its line end: " << text.substr(start);
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (line.find('\r') != std::string::npos) ADD_FAILURE() << path << ": a CR inside a line: " << line;
    if (!line.empty() && !HasLogPrefix(line)) ADD_FAILURE() << path << ": a line without the prefix: " << line;
    lines.push_back(line.size() >= 20 ? line.substr(20) : line);
    start = end + line_end.size();
  }
  return lines;
}

// Checks a run's two streams against the expected console.
inline void ExpectConsole(const ProgramResult& r, const Console& expected) {
  ::ExpectConsole(r.output, r.error, expected);
}

// The console of a run that starts with the banner.
inline Console BannerConsole() { return Console().Out(kBanner); }

// Two messages, the second answering the first by MSGID/REPLY; nothing
// linked yet.
inline TestBase ReplyPair() {
  TestBase base;
  TestMessage first;
  first.umsgid = 1;
  first.control = "\x01MSGID: 2:5020/1 0000aa01";
  first.subject = "Point setup";
  first.text = "How do I set up a point?\r";
  TestMessage second;
  second.umsgid = 2;
  second.control = "\x01MSGID: 2:5020/2 0000bb02\x01REPLY: 2:5020/1 0000aa01";
  second.subject = "Re: Point setup";
  second.text = "Read the manual.\r";
  base.messages = {first, second};
  return base;
}

// Two messages that agree only by subject (no MSGID, no REPLY).
inline TestBase SubjectPair() {
  TestBase base = ReplyPair();
  base.messages[0].control = "";
  base.messages[1].control = "";
  return base;
}

inline bool WriteTestBase(const std::string& path, const TestBase& base) {
  return WriteBase(path, BuildBase(base));
}

}  // namespace e2e
