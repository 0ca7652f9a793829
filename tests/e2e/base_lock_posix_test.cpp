// Other programs at work on a base: a lock held by another process, and a
// data file shrunk while the program has it mapped.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "e2e/base_e2e_util.h"

namespace base_e2e {
namespace {

// Another process that holds a write lock on the first byte of a file
// until released.
class LockHolder {
 public:
  ~LockHolder() { Release(); }

  bool Start(const std::string& path) {
    int ready[2];
    int release[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    if (pipe2(release, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock;
      std::memset(&lock, 0, sizeof lock);
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 1;
      char ok = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char byte;
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char ok = '0';
    const bool got = read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    return pid_ > 0 && got && ok == '1';
  }

  void Release() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

double SecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

TEST_F(AreaRunTest, ALockHeldThroughAllAttemptsIsASharingViolation) {
  struct Case {
    const char* tag;
    const char* locked_ext;
  };
  for (const Case& c : {Case{"LOCKED.DATA", ".SQD"}, Case{"LOCKED.INDEX", ".SQI"}}) {
    SCOPED_TRACE(c.tag);
    BuiltBase built = Write(c.tag, TwoMessageThread());
    Configure({{c.tag, c.tag}});
    LockHolder holder;
    ASSERT_TRUE(holder.Start(Stem(c.tag) + c.locked_ext));
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ProgramResult r = Run();
    const double elapsed = SecondsSince(start);
    holder.Release();
    ExpectContains(r.output, std::string("Linking ") + c.tag + "\r! Cannot open file " + Stem(c.tag) +
                                 c.locked_ext + " (32)\n");
    EXPECT_EQ(0, r.exit_code);
    // Seven attempts with six pauses of 200 ms between them.
    EXPECT_GE(elapsed, 1.2);
    EXPECT_EQ(built.sqd, ReadFileBytes(Stem(c.tag) + ".SQD"));
  }
}

TEST_F(AreaRunTest, ALockReleasedDuringTheRetriesIsWaitedOut) {
  Write("held", TwoMessageThread());
  Configure({{"HELD", "held"}});
  LockHolder holder;
  ASSERT_TRUE(holder.Start(Stem("held") + ".SQD"));
  RunningProgram running;
  ProgramOptions options;
  options.working_dir = dir_.path();
  ASSERT_TRUE(StartProgram(TERVOLAN_BINARY, {dir_.File("tervolan.cfg")}, options, &running));
  usleep(400 * 1000);
  holder.Release();
  ProgramResult r = FinishProgram(&running, 120000);
  ExpectContains(r.output, "Linking HELD: 2 of 2\n");
  ExpectLacks(r.output, "Cannot open");
  EXPECT_EQ(1, r.exit_code);
}

// Waits for the seamed program to reach its pause point; returns the path
// it named, or "" after a minute.
std::string WaitForSeam(const std::string& seam_dir) {
  for (int waited = 0; waited < 60000; waited += 10) {
    std::string reached = ReadFileBytes(seam_dir + "/reached");
    if (!reached.empty()) return reached;
    usleep(10 * 1000);
  }
  return "";
}

TEST_F(AreaRunTest, ADataFileShrunkUnderTheMappingIsAReadingFault) {
  Write("cut", TwoMessageThread());
  Write("next", TwoMessageThread());
  Configure({{"CUT", "cut"}, {"NEXT", "next"}});
  const std::string seam_dir = dir_.File("seam");
  ASSERT_EQ(0, mkdir(seam_dir.c_str(), 0755));

  RunningProgram running;
  ProgramOptions options;
  options.working_dir = dir_.path();
  options.environment = {"TERVOLAN_TEST_SEAM=mapped:" + seam_dir};
  ASSERT_TRUE(StartProgram(TERVOLAN_SEAMED_BINARY, {dir_.File("tervolan.cfg")}, options, &running));
  const std::string reached = WaitForSeam(seam_dir);
  EXPECT_EQ(Stem("cut") + ".SQD", reached);
  // The program holds the whole file mapped; every page of it goes away.
  EXPECT_EQ(0, truncate((Stem("cut") + ".SQD").c_str(), 0));
  ASSERT_TRUE(WriteFileBytes(seam_dir + "/release", ""));
  ProgramResult r = FinishProgram(&running, 120000);

  EXPECT_EQ(0, r.signal);
  ExpectContains(r.output, "Linking CUT\r! Error reading CUT. Area is possibly damaged\nLinking NEXT: 2 of 2\n");
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", ReadFileBytes(Stem("cut") + ".SQD"));
}

}  // namespace
}  // namespace base_e2e
