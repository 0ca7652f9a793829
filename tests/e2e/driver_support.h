// Shared pieces of the end-to-end tests of the program: a scratch folder
// with a configuration, small bases, the log file's lines.
#pragma once

#include <string>
#include <vector>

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

// The log file's lines without their 20-character time prefix; the empty
// line that starts each run is kept as "".
inline std::vector<std::string> LogLines(const std::string& path) {
  std::string text = ReadFileBytes(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    lines.push_back(line.size() >= 20 ? line.substr(20) : line);
    start = end + 2;
  }
  return lines;
}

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
