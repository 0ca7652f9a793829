// The open policy on Windows: share modes decide who may open a file that
// another handle holds, and only sharing and lock conflicts are retried.
#include "common/file_handle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "log/run_options.h"
#include "log/log.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

class FileHandleWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    gRunOptions.quiet = true;
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.File("area.SQD");
    ASSERT_TRUE(WriteFileBytes(path_, "data"));
  }
  void TearDown() override { ResetLogState(); }

  // Another program's handle on the file.
  HANDLE Hold(DWORD access, DWORD share) {
    // Two checks must pass: the access asked for here against the share modes of handles already
    // open, and the share mode given here against their access. OPEN_EXISTING creates nothing.
    // Failure is INVALID_HANDLE_VALUE, not null, and the caller closes what it gets.
    return CreateFileA(path_.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(FileHandleWin32Test, OnlySharingAndLockConflictsAreRetried) {
  // 183 is ERROR_ALREADY_EXISTS, accepted as transient next to the sharing (32) and lock (33)
  // codes.
  for (uint32_t code : {32u, 33u, 183u}) EXPECT_TRUE(PlatformOpenErrorIsTransient(code)) << code;
  for (uint32_t code : {0u, 2u, 3u, 5u, 6u, 87u, 206u}) EXPECT_FALSE(PlatformOpenErrorIsTransient(code)) << code;
}

TEST_F(FileHandleWin32Test, AHolderThatSharesNoWritingKeepsAnUpdateOut) {
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    FileAccess ours;
  };
  // Our update asks for write access; our read shares no writing, so a
  // holder that writes keeps it out as well.
  const Case kCases[] = {
      {"reader sharing only reading, our update", GENERIC_READ, FILE_SHARE_READ, FileAccess::kUpdate},
      {"writer sharing everything, our read", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, FileAccess::kRead},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The holder stays open during the whole call below, so each attempt meets the same conflict.
    HANDLE holder = Hold(c.access, c.share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FileHandle file;
    // Only a lower bound is checked, 6 * 0.2 s = 1.2 s, since a busy machine may take longer. A
    // steady clock is not moved by changes of the system time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.OpenWithRetry(path_.c_str(), c.ours, true));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(file.last_error(), 32u);
    // Seven attempts with six pauses of 200 ms between them.
    EXPECT_GE(elapsed, 1.2);
    // Must come before the next case: this holder shares only reading, so the next Hold, which
    // asks for GENERIC_WRITE, would fail its ASSERT_NE.
    CloseHandle(holder);
  }
}

TEST_F(FileHandleWin32Test, ReadersShareAndOthersMayReadWhatWeUpdate) {
  HANDLE reader = Hold(GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  FileHandle index;
  EXPECT_TRUE(index.OpenWithRetry(path_.c_str(), FileAccess::kRead, true));
  index.Close();
  // Left open, this handle would keep the update below out, as it shares no writing.
  CloseHandle(reader);

  FileHandle data;
  ASSERT_TRUE(data.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
  // FILE_SHARE_WRITE is needed here because data already has write access; without it the probe
  // would be refused by its own share mode.
  HANDLE other_reader = Hold(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(other_reader, INVALID_HANDLE_VALUE) << "others may read a file being updated";
  if (other_reader != INVALID_HANDLE_VALUE) CloseHandle(other_reader);
  // This probe shares everything, so its refusal can only come from what data shares.
  HANDLE writer = Hold(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "nobody else may write it";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_TRUE(data.Close());
  // Same access and sharing as the refused call, so only the Close in between explains the
  // success.
  writer = Hold(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "closing gives the file free";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

}  // namespace
