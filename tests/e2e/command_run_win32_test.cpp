// The area command on Windows inherits none of the program's handles: a
// handle that tervolan holds, even one marked inheritable, is not open in
// the command.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "e2e/driver_support.h"

namespace {

using e2e::LogLines;
using e2e::RunTervolan;

// An inheritable handle to a new, empty file, closed at the end of the test.
class InheritableFile {
 public:
  explicit InheritableFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritableFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  InheritableFile(const InheritableFile&) = delete;
  InheritableFile& operator=(const InheritableFile&) = delete;

  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  std::string number() const { return std::to_string(reinterpret_cast<uintptr_t>(handle_)); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST(CommandRunWin32, TheCommandInheritsNoHandleOfTheProgram) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string held = dir.File("held.txt");
  const InheritableFile file(held);
  ASSERT_TRUE(file.is_open());
  const std::string config = dir.File("tervolan.cfg");
  const std::string log = dir.File("tervolan.log");
  ASSERT_TRUE(e2e::WriteTestBase(dir.File("area1"), e2e::ReplyPair()));
  ASSERT_TRUE(WriteFileBytes(config, "LogFile " + log + "\nLogLevel 9\nEchoArea AREA1 " + dir.File("area1") + "\n"));

  // The probe, started as tervolan is started here (handles inherited),
  // finds the handle open and writes through it: the handle is
  // inheritable, and tervolan holds it under the same number.
  ProgramOptions options;
  options.working_dir = dir.path();
  const ProgramResult direct = RunProgram(TERVOLAN_HANDLE_PROBE, {file.number(), held}, options);
  ASSERT_TRUE(direct.started);
  ASSERT_EQ(direct.exit_code, 0) << "the probe cannot reach an inherited handle";
  ASSERT_EQ(ReadFileBytes(held), "reached");

  // As tervolan's area command, the probe finds nothing under that number.
  ASSERT_TRUE(WriteFileBytes(held, ""));
  const ProgramResult r = RunTervolan(dir, {config, "-!", TERVOLAN_HANDLE_PROBE, file.number(), held});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], std::string("Running command: ") + TERVOLAN_HANDLE_PROBE + " " + file.number() + " " + held);
  EXPECT_EQ(lines[5], "The command has exited with code 1");
  EXPECT_EQ(ReadFileBytes(held), "");
}

}  // namespace
