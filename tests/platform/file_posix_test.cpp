// The files the platform layer opens never take a standard descriptor, so
// that console text can never land in one of them, even when the program
// was started with standard streams closed and nothing could fill them.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

TEST(PlatformFileTest, OpenedFilesNeverTakeAStandardDescriptor) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("area.SQD");
  ASSERT_TRUE(WriteFileBytes(path, "data"));
  uint32_t error = 0;
  const std::function<NativeHandle()> opens[] = {
      [&] { return PlatformOpenExisting(path.c_str(), FileAccess::kRead, &error); },
      [&] { return PlatformOpenExisting(path.c_str(), FileAccess::kUpdate, &error); },
      [&] { return PlatformOpenAppend(dir.File("tervolan.log").c_str(), &error); },
  };
  for (const auto& open_one : opens) {
    // Standard input and output closed: the lowest free numbers are 0 and 1.
    std::fflush(stdout);
    const int saved_in = dup(0);
    const int saved_out = dup(1);
    ASSERT_GE(saved_in, 0);
    ASSERT_GE(saved_out, 0);
    close(0);
    close(1);
    const NativeHandle handle = open_one();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    ASSERT_NE(handle, kInvalidHandle) << error;
    EXPECT_GE(handle, 3);
    PlatformClose(handle);
  }
}

}  // namespace
