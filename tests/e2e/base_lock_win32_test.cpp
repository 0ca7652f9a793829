// Other programs at work on a base, on Windows: a handle held by another
// process without sharing writing, and a data file shrunk under the
// mapping while the program reads or writes links back.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/squish_layout.h"
#include "e2e/base_e2e_util.h"
#include "support/jam_writer.h"

namespace base_e2e {
namespace {

// Another process's handle on a file: read and write access, sharing only
// reading, so that the program can open it neither for update nor (since
// the holder writes) for reading.
class FileHolder {
 public:
  ~FileHolder() { Release(); }
  bool Start(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(AreaRunTest, AFileHeldWithoutSharingWritingIsASharingViolation) {
  for (const char* ext : {".SQD", ".SQI"}) {
    const std::string tag = std::string("HELD") + ext;
    SCOPED_TRACE(tag);
    BuiltBase built = Write(tag, TwoMessageThread());
    Configure({{tag, tag}});
    FileHolder holder;
    ASSERT_TRUE(holder.Start(Stem(tag) + ext));
    const auto start = std::chrono::steady_clock::now();
    ProgramResult r = Run();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    holder.Release();
    ExpectContains(r.output, "Linking " + tag + "\r! Cannot open file " + Stem(tag) + ext + " (32)\n");
    EXPECT_EQ(4, r.exit_code);
    // Seven attempts with six pauses of 200 ms between them.
    EXPECT_GE(elapsed, 1.2);
    EXPECT_EQ(built.sqd, ReadFileBytes(Stem(tag) + ".SQD"));
  }
}

TEST_F(AreaRunTest, AFileReleasedDuringTheRetriesIsWaitedOut) {
  Write("held", TwoMessageThread());
  Configure({{"HELD", "held"}});
  FileHolder holder;
  ASSERT_TRUE(holder.Start(Stem("held") + ".SQD"));
  RunningProgram running;
  ProgramOptions options;
  options.working_dir = dir_.path();
  ASSERT_TRUE(StartProgram(TERVOLAN_BINARY, {dir_.File("tervolan.cfg")}, options, &running));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  holder.Release();
  ProgramResult r = FinishProgram(&running, 120000);
  ExpectContains(r.output, "Linking HELD: 2 of 2\n");
  ExpectLacks(r.output, "Cannot open");
  EXPECT_EQ(1, r.exit_code);
}

// Windows does not let a program shrink a file that another one has
// mapped; under Wine a host program can, and the pages that go away fault
// in the view as an in-page error would. Shrinks path to size that way;
// returns what went wrong, or "" when it worked.
std::string ShrinkFromTheHost(const std::string& path, long long size) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return "no wine_get_unix_file_name";
  const std::wstring wide(path.begin(), path.end());
  char* name = unix_name(wide.c_str());
  if (name == nullptr) return "no host name for " + path;
  const std::string host_path = name;
  HeapFree(GetProcessHeap(), 0, name);
  // Wine starts a host program named by its path on drive Z:, but does not
  // report when it ends: the size shows it.
  const ProgramResult r = RunProgram("Z:\\usr\\bin\\truncate", {"-s", std::to_string(size), host_path});
  if (!r.started) return "truncate did not start";
  for (int waited = 0; waited < 10000; waited += 10) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
        (static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) == size) {
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "truncate " + host_path + " did not shrink it";
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(AreaRunTest, ADataFileShrunkUnderTheMappingIsAReadingFault) {
  if (!UnderWine()) GTEST_SKIP() << "only a host program under Wine can shrink a mapped file";
  Write("cut", TwoMessageThread());
  Write("next", TwoMessageThread());
  Configure({{"CUT", "cut"}, {"NEXT", "next"}});
  RunningProgram running;
  ASSERT_EQ(Stem("cut") + ".SQD", StartPaused("mapped", &running));
  // The program holds the whole file mapped; every page of it goes away.
  EXPECT_EQ("", ShrinkFromTheHost(Stem("cut") + ".SQD", 0));
  ReleasePaused();
  ProgramResult r = FinishProgram(&running, 120000);

  ExpectContains(r.output, "Linking CUT\r! Error reading CUT. Area is possibly damaged\nLinking NEXT: 2 of 2\n");
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ("", ReadFileBytes(Stem("cut") + ".SQD"));
}

// A link word that straddles a page boundary, and a data file shrunk to
// that boundary once the program begins writing links back: the fault is
// the updating phase's, and the word is left whole.
TEST_F(AreaRunTest, AWriteFaultLeavesALinkWordWhole) {
  if (!UnderWine()) GTEST_SKIP() << "only a host program under Wine can shrink a mapped file";
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uint64_t page = system.dwPageSize;
  TestBase base = TwoMessageThread();
  base.messages[1].replyto = 0xAAAAAAAAu;  // a stale link, to be replaced by 1
  const uint64_t replyto = BuildBase(base).header_offset[1] + kReplyToOffset;
  base.messages[0].frame_slack = static_cast<uint32_t>((page - 2 - replyto % page) % page);
  const BuiltBase built = Write("torn", base);
  ASSERT_EQ(page - 2, built.header_offset[1] + kReplyToOffset);
  Write("next", TwoMessageThread());
  Configure({{"TORN", "torn"}, {"NEXT", "next"}});
  RunningProgram running;
  ASSERT_EQ("TORN", StartPaused("updating", &running));
  EXPECT_EQ("", ShrinkFromTheHost(Stem("torn") + ".SQD", static_cast<long long>(page)));
  ReleasePaused();
  const ProgramResult r = FinishProgram(&running, 120000);

  ExpectContains(r.output, "Linking TORN\r! Error updating area TORN\nLinking NEXT: 2 of 2\n");
  EXPECT_EQ(5, r.exit_code);
  const std::string after = ReadFileBytes(Stem("torn") + ".SQD");
  ASSERT_EQ(page, after.size());
  EXPECT_EQ(2u, ReadLinks(after, built.header_offset[0]).replies[0]);
  EXPECT_EQ(std::string("\xAA\xAA"), after.substr(page - 2)) << "the word was torn";
}

// A Jam header file gets the share mode of a Squish data file.
TEST_F(AreaRunTest, AJamHeaderFileHeldWithoutSharingWritingIsASharingViolation) {
  JamTestBase base;
  base.messages = {JamMessage("2:5020/1 00000001", "", "Topic"),
                   JamMessage("2:5020/2 00000002", "2:5020/1 00000001", "Re: Topic")};
  const BuiltJamBase built = BuildJamBase(base);
  ASSERT_TRUE(WriteJamBase(Stem("jam"), built));
  Configure({{"JAM", "jam"}});
  FileHolder holder;
  ASSERT_TRUE(holder.Start(Stem("jam") + ".jhr"));
  ProgramResult r = Run();
  holder.Release();
  ExpectContains(r.output, "Linking JAM\r! Cannot open file " + Stem("jam") + ".jhr (32)\n");
  EXPECT_EQ(4, r.exit_code);
  EXPECT_TRUE(built.jhr == ReadFileBytes(Stem("jam") + ".jhr"));
  r = Run();
  ExpectContains(r.output, "Linking JAM: 2 of 2\n");
}

}  // namespace
}  // namespace base_e2e
