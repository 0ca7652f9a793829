// The mapped data file: its owner, and the guard that turns a bus error in
// the view (a file shrunk under the mapping) into the report of the phase.
#include "base/mapped_base.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <string>

#include "base/linker.h"
#include "log/run_options.h"
#include "log/log.h"
#include "support/console.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

class MappedBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.File("area.SQD");
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(MappedBaseTest, WritesThroughTheViewReachTheFileAndUnmapIsIdempotent) {
  ASSERT_TRUE(WriteFileBytes(path_, std::string(5000, 'a')));
  MappedBase base;
  ASSERT_TRUE(base.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
  ASSERT_TRUE(base.MapWhole(path_.c_str()));
  ASSERT_TRUE(base.is_mapped());
  EXPECT_EQ(5000u, base.view().length);
  base.view().data[4999] = 'z';
  base.Unmap(true);
  EXPECT_FALSE(base.is_mapped());
  EXPECT_TRUE(base.is_open());
  base.Unmap(true);
  base.Unmap();
  EXPECT_TRUE(base.is_open());
  EXPECT_EQ(std::string(4999, 'a') + "z", ReadFileBytes(path_));
  base.Close();
  base.Close();
  EXPECT_FALSE(base.is_open());
}

TEST_F(MappedBaseTest, AnEmptyFileCannotBeMapped) {
  ASSERT_TRUE(WriteFileBytes(path_, ""));
  MappedBase base;
  ASSERT_TRUE(base.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
  CaptureConsole();
  EXPECT_FALSE(base.MapWhole(path_.c_str()));
  EXPECT_EQ("! Error reading file " + path_ + "\n", CapturedReports());
  EXPECT_FALSE(base.is_mapped());
  EXPECT_TRUE(base.is_open());
}

#if !defined(_WIN32)
// A file shrunk under the mapping (Windows refuses to shrink a mapped file;
// its twin below makes a page of the view unreadable instead).
struct ShrinkCall {
  NativeHandle handle;
  const uint8_t* probe;
  int reached_after_fault;
};

bool TouchAfterShrink(LinkRun* run, void* context) {
  ShrinkCall* call = static_cast<ShrinkCall*>(context);
  if (ftruncate(call->handle, 0) != 0) return true;
  volatile uint8_t value = *call->probe;  // the page is gone: bus error
  (void)value;
  call->reached_after_fault = 1;
  (void)run;
  return true;
}

#endif  // !defined(_WIN32)

bool ReturnsFalse(LinkRun*, void*) { return false; }
bool ReturnsTrue(LinkRun*, void*) { return true; }

#if defined(_WIN32)
struct ProtectCall {
  const uint8_t* probe;
  int reached_after_fault;
};

bool TouchProtectedPage(LinkRun*, void* context) {
  ProtectCall* call = static_cast<ProtectCall*>(context);
  volatile uint8_t value = *call->probe;  // the page cannot be read: access violation
  (void)value;
  call->reached_after_fault = 1;
  return true;
}

TEST_F(MappedBaseTest, AnAccessViolationInTheViewIsTheFaultOfThePhase) {
  for (bool updating : {false, true}) {
    ASSERT_TRUE(WriteFileBytes(path_, std::string(3 * 4096, 'a')));
    MappedBase base;
    ASSERT_TRUE(base.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
    ASSERT_TRUE(base.MapWhole(path_.c_str()));
    DWORD old_protection = 0;
    ASSERT_TRUE(VirtualProtect(base.view().data + 2 * 4096, 4096, PAGE_NOACCESS, &old_protection));
    LinkRun run;
    run.area_tag = "UNREADABLE";
    run.view = base.view();
    run.updating = updating;
    ProtectCall call = {base.view().data + 2 * 4096 + 10, 0};
    CaptureConsole();
    EXPECT_FALSE(RunGuarded(&run, TouchProtectedPage, &call));
    EXPECT_EQ(updating ? "! Error updating area UNREADABLE\n"
                       : "! Error reading UNREADABLE. Area is possibly damaged\n",
              CapturedReports());
    EXPECT_EQ(0, call.reached_after_fault);
    // The guard is gone with the run: the next one works as usual.
    EXPECT_TRUE(VirtualProtect(base.view().data + 2 * 4096, 4096, old_protection, &old_protection));
    EXPECT_TRUE(RunGuarded(&run, TouchProtectedPage, &call));
    EXPECT_EQ(1, call.reached_after_fault);
  }
}
#else
TEST_F(MappedBaseTest, ABusErrorInTheViewIsTheFaultOfThePhase) {
  ASSERT_TRUE(WriteFileBytes(path_, std::string(3 * 4096, 'a')));
  for (bool updating : {false, true}) {
    ASSERT_TRUE(WriteFileBytes(path_, std::string(3 * 4096, 'a')));
    MappedBase base;
    ASSERT_TRUE(base.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
    ASSERT_TRUE(base.MapWhole(path_.c_str()));
    LinkRun run;
    run.area_tag = "SHRUNK";
    run.view = base.view();
    run.updating = updating;
    ShrinkCall call = {base.handle(), base.view().data + 2 * 4096 + 10, 0};
    CaptureConsole();
    EXPECT_FALSE(RunGuarded(&run, TouchAfterShrink, &call));
    EXPECT_EQ(updating ? "! Error updating area SHRUNK\n" : "! Error reading SHRUNK. Area is possibly damaged\n",
              CapturedReports());
    EXPECT_EQ(0, call.reached_after_fault);
  }
}
#endif

// A fault outside the view is the program's own: the guard lets it end
// the program as it would anyway.
volatile uintptr_t g_outside_address = 16;

bool WriteOutsideTheView(LinkRun*, void*) {
  *reinterpret_cast<volatile uint8_t*>(g_outside_address) = 1;
  return true;
}

bool EndedByTheFault(int status) {
#if defined(_WIN32)
  return status == static_cast<int>(0xC0000005);  // EXCEPTION_ACCESS_VIOLATION
#else
  // The sanitizer build reports the fault itself and exits with an error.
  return testing::KilledBySignal(SIGSEGV)(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
#endif
}

using MappedBaseDeathTest = MappedBaseTest;

TEST_F(MappedBaseDeathTest, AFaultOutsideTheViewStillEndsTheProgram) {
  ASSERT_TRUE(WriteFileBytes(path_, std::string(4096, 'a')));
  MappedBase base;
  ASSERT_TRUE(base.OpenWithRetry(path_.c_str(), FileAccess::kUpdate, true));
  ASSERT_TRUE(base.MapWhole(path_.c_str()));
  LinkRun run;
  run.area_tag = "AREA";
  run.view = base.view();
  EXPECT_EXIT(RunGuarded(&run, WriteOutsideTheView, nullptr), EndedByTheFault, "");
}

TEST_F(MappedBaseTest, TheGuardPassesTheBodysResultThrough) {
  uint8_t bytes[16] = {};
  LinkRun run;
  run.view.data = bytes;
  run.view.length = sizeof bytes;
  CaptureConsole();
  EXPECT_TRUE(RunGuarded(&run, ReturnsTrue, nullptr));
  EXPECT_FALSE(RunGuarded(&run, ReturnsFalse, nullptr));
  EXPECT_EQ("", CapturedReports());
}

}  // namespace
