// End to end, with the test build of the program paused at its seam after
// it has mapped an area's data file: another process asking for a write
// lock on it, and a second run of the program over the same configuration.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/run_binary.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 60000;

TestBase ThreadBase(uint32_t first_umsgid) {
  TestBase b;
  for (uint32_t k = 0; k < 5; ++k) {
    TestMessage m;
    m.umsgid = first_umsgid + k;
    m.control = "\x01MSGID: 2:2/2 " + std::to_string(100 + k);
    if (k > 0) m.control += "\x01REPLY: 2:2/2 " + std::to_string(100 + k - 1);
    m.subject = "thread";
    m.text = "Body\r";
    b.messages.push_back(m);
  }
  return b;
}

#if defined(_WIN32)
// An open for writing, as another program would ask for it. Returns 0 when
// granted (and closes the file again), or the Win32 error code.
unsigned TryOpenForWriting(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}
#else
// A write lock on byte 0 of the file, as another program would ask for it.
// Returns 0 when granted (and releases it again), or the errno value.
int TryWriteLockByte0(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  const int result = fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
  close(fd);  // drops the lock, if it was granted
  return result;
}

#endif

bool WaitForFile(const std::string& path) {
  for (int waited = 0; waited < kWaitMs; waited += 5) {
    if (std::ifstream(path).good()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class FaultConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    seam_ = dir_.File("seam");
    ASSERT_TRUE(MakeFolder(seam_));
    a_ = dir_.File("AREA.A");
    b_ = dir_.File("AREA.B");
    ASSERT_TRUE(WriteBase(a_, BuildBase(ThreadBase(1))));
    ASSERT_TRUE(WriteBase(b_, BuildBase(ThreadBase(50))));
    config_ = dir_.File("t.cfg");
    ASSERT_TRUE(WriteFileBytes(config_, "EchoArea AREA.A " + a_ + "\nEchoArea AREA.B " + b_ + "\n"));
  }

  // Starts the test build paused after mapping the first area; returns once
  // it holds that area.
  void StartHeld(RunningProgram* running) {
    ProgramOptions options;
    options.working_dir = dir_.path();
    options.environment.push_back("TERVOLAN_TEST_SEAM=mapped:" + seam_);
    ASSERT_TRUE(StartProgram(TERVOLAN_SEAMED_BINARY, {config_}, options, running));
    ASSERT_TRUE(WaitForFile(seam_ + "/reached")) << "the program never reached its seam";
    EXPECT_EQ(ReadFileBytes(seam_ + "/reached"), a_ + ".SQD");
  }

  void Release() { ASSERT_TRUE(WriteFileBytes(seam_ + "/release", "")); }

  static void ExpectClean(const ProgramResult& r) {
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
  }

  // The two areas as one run of the program over copies links them.
  void LinkedReference(std::string* a_sqd, std::string* b_sqd) {
    TempDir ref;
    ASSERT_TRUE(WriteBase(ref.File("A"), BuildBase(ThreadBase(1))));
    ASSERT_TRUE(WriteBase(ref.File("B"), BuildBase(ThreadBase(50))));
    ASSERT_TRUE(WriteFileBytes(ref.File("t.cfg"),
                               "EchoArea AREA.A " + ref.File("A") + "\nEchoArea AREA.B " + ref.File("B") + "\n"));
    const ProgramResult r = RunProgram(TERVOLAN_BINARY, {ref.File("t.cfg")});
    ExpectClean(r);
    ASSERT_EQ(r.exit_code, 1) << r.output;
    *a_sqd = ReadFileBytes(ref.File("A.SQD"));
    *b_sqd = ReadFileBytes(ref.File("B.SQD"));
  }

  TempDir dir_;
  std::string seam_;
  std::string a_;
  std::string b_;
  std::string config_;
};

#if defined(_WIN32)
TEST_F(FaultConcurrencyTest, AnOpenForWritingIsRefusedWhileTheAreaIsLinked) {
  EXPECT_EQ(TryOpenForWriting(a_ + ".SQD"), 0u);
  RunningProgram held;
  StartHeld(&held);
  EXPECT_EQ(TryOpenForWriting(a_ + ".SQD"), static_cast<unsigned>(ERROR_SHARING_VIOLATION));
  // Others may still read it; the area not yet reached is free.
  EXPECT_EQ(ReadFileBytes(a_ + ".SQD"), BuildBase(ThreadBase(1)).sqd);
  EXPECT_EQ(TryOpenForWriting(b_ + ".SQD"), 0u);
  Release();
  const ProgramResult r = FinishProgram(&held, kWaitMs);
  ExpectClean(r);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(TryOpenForWriting(a_ + ".SQD"), 0u);
  EXPECT_EQ(TryOpenForWriting(b_ + ".SQD"), 0u);
}
#else
TEST_F(FaultConcurrencyTest, AWriteLockOnTheDataFileIsRefusedWhileTheAreaIsLinked) {
  EXPECT_EQ(TryWriteLockByte0(a_ + ".SQD"), 0);
  RunningProgram held;
  StartHeld(&held);
  const int refused = TryWriteLockByte0(a_ + ".SQD");
  EXPECT_TRUE(refused == EAGAIN || refused == EACCES) << "lock attempt gave " << std::strerror(refused);
  // The area not yet reached is free.
  EXPECT_EQ(TryWriteLockByte0(b_ + ".SQD"), 0);
  Release();
  const ProgramResult r = FinishProgram(&held, kWaitMs);
  ExpectClean(r);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(TryWriteLockByte0(a_ + ".SQD"), 0);
  EXPECT_EQ(TryWriteLockByte0(b_ + ".SQD"), 0);
}
#endif

TEST_F(FaultConcurrencyTest, ASecondRunReportsTheHeldAreaAfterItsRetries) {
  std::string want_a, want_b;
  LinkedReference(&want_a, &want_b);
  RunningProgram held;
  StartHeld(&held);

  // While the first run holds AREA.A, a second one runs to its end.
  ProgramOptions options;
  options.working_dir = dir_.path();
  const ProgramResult second = RunProgram(TERVOLAN_BINARY, {config_}, options);
  ExpectClean(second);
  EXPECT_NE(Reports(second).find("! Cannot open file " + a_ + ".SQD (" + ErrorNumber(32) + ")\n"), std::string::npos)
      << second.output << second.error;
  EXPECT_EQ(second.output.find("Linking AREA.A:"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("Linking AREA.B: 5 of 5\n"), std::string::npos) << second.output;
  EXPECT_EQ(second.exit_code, 5) << "a failed area beside a relinked one";
  EXPECT_TRUE(ReadFileBytes(a_ + ".SQD") == BuildBase(ThreadBase(1)).sqd) << "the held area was written";

  Release();
  const ProgramResult first = FinishProgram(&held, kWaitMs);
  ExpectClean(first);
  EXPECT_NE(first.output.find("Linking AREA.A: 5 of 5\n"), std::string::npos) << first.output;
  // The second run linked AREA.B already.
  EXPECT_NE(first.output.find("Linking AREA.B: 0 of 5\n"), std::string::npos) << first.output;
  EXPECT_TRUE(ReadFileBytes(a_ + ".SQD") == want_a);
  EXPECT_TRUE(ReadFileBytes(b_ + ".SQD") == want_b);
}

TEST_F(FaultConcurrencyTest, ASecondRunStartedMeanwhileNeverLinksTheHeldAreaAtTheSameTime) {
  std::string want_a, want_b;
  LinkedReference(&want_a, &want_b);
  RunningProgram held;
  StartHeld(&held);

  ProgramOptions options;
  options.working_dir = dir_.path();
  RunningProgram second;
  ASSERT_TRUE(StartProgram(TERVOLAN_BINARY, {config_}, options, &second));
  // The first run goes on while the second is starting or retrying.
  Release();
  const ProgramResult first = FinishProgram(&held, kWaitMs);
  const ProgramResult late = FinishProgram(&second, kWaitMs);
  ExpectClean(first);
  ExpectClean(late);
  EXPECT_NE(first.output.find("Linking AREA.A: 5 of 5\n"), std::string::npos) << first.output;
  // The second run either waited the first one out and found AREA.A linked,
  // or gave up on it after its retries; it never linked it alongside.
  const bool waited = late.output.find("Linking AREA.A: 0 of 5\n") != std::string::npos;
  const bool gave_up =
      Reports(late).find("! Cannot open file " + a_ + ".SQD (" + ErrorNumber(32) + ")\n") != std::string::npos;
  EXPECT_TRUE(waited != gave_up) << late.output;
  // Whichever run reached AREA.B first linked it, the other found it done.
  const bool first_linked_b = first.output.find("Linking AREA.B: 5 of 5\n") != std::string::npos;
  const bool late_linked_b = late.output.find("Linking AREA.B: 5 of 5\n") != std::string::npos;
  EXPECT_TRUE(first_linked_b != late_linked_b) << first.output << "\n--\n" << late.output;
  EXPECT_TRUE(ReadFileBytes(a_ + ".SQD") == want_a);
  EXPECT_TRUE(ReadFileBytes(b_ + ".SQD") == want_b);
}

}  // namespace
