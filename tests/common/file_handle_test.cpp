#include "common/file_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/run_options.h"
#include "log/log.h"
#include "support/console.h"
#include "support/squish_writer.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override { ResetLogState(); }

  TempDir dir_;
};

// What cannot be opened fails at once with its own code, for both kinds of
// access, and is reported only when asked.
TEST_F(FileHandleTest, FailuresCarryTheirErrorCode) {
  const std::string missing = dir_.File("missing");
  const std::string folder = dir_.File("folder");
  const std::string fifo = dir_.File("fifo");
  ASSERT_TRUE(MakeFolder(folder));
  struct Case {
    std::string path;
    unsigned error;
  };
  std::vector<Case> cases = {{missing, 2},
                             {folder, kFolderOpenError},
                             {NullDevicePath(), kDeviceOpenError},
                             {dir_.File("missing/below"), kWindowsBuild ? 3u : 2u}};
  if (MakeFifo(fifo)) cases.push_back({fifo, kDeviceOpenError});
  for (const Case& c : cases) {
    for (FileAccess access : {FileAccess::kRead, FileAccess::kUpdate}) {
      SCOPED_TRACE(c.path + (access == FileAccess::kRead ? " (read)" : " (update)"));
      FileHandle file;
      CaptureConsole();
      EXPECT_FALSE(file.OpenWithRetry(c.path.c_str(), access, true));
      EXPECT_EQ(CapturedReports(),
                "! Cannot open file " + c.path + " (" + ErrorNumber(c.error) + ")\n");
      EXPECT_EQ(file.last_error(), c.error);
      EXPECT_FALSE(file.is_open());

      CaptureConsole();
      EXPECT_FALSE(file.OpenWithRetry(c.path.c_str(), access, false));
      EXPECT_EQ(CapturedReports(), "");
      EXPECT_EQ(file.last_error(), c.error);
    }
  }
}

TEST_F(FileHandleTest, OpenCloseAndReopen) {
  const std::string path = dir_.File("file");
  ASSERT_TRUE(WriteFileBytes(path, "abc"));
  FileHandle file;
  EXPECT_FALSE(file.is_open());
  file.Close();  // an empty owner: nothing happens
  ASSERT_TRUE(file.OpenWithRetry(path.c_str(), FileAccess::kUpdate, true));
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.last_error(), 0u);
  // Opening again releases the first handle (and its lock) first: the
  // update lock of the first open would otherwise refuse this one.
  ASSERT_TRUE(file.OpenWithRetry(path.c_str(), FileAccess::kUpdate, true));
  // A failed open leaves the owner empty.
  EXPECT_FALSE(file.OpenWithRetry(dir_.File("none").c_str(), FileAccess::kRead, false));
  EXPECT_FALSE(file.is_open());
  file.Close();
  file.Close();
  EXPECT_FALSE(file.is_open());
}

}  // namespace
