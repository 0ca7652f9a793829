// Other programs at work on a base: a lock held by another process, a data
// file shrunk while the program has it mapped or writes links back, and a
// bus-error signal sent to the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/squish_layout.h"
#include "e2e/base_e2e_util.h"
#include "support/jam_writer.h"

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
    // Standard output keeps the progress line whole; the report, with the
    // lock named in words, is on standard error.
    EXPECT_EQ(r.output, "Squish Message Base Tervolan v2.0\n\nLinking areas\nLinking " + std::string(c.tag) + "\n");
    EXPECT_EQ(r.error, "! Cannot open file " + Stem(c.tag) + c.locked_ext + " (32: locked by another program)\n");
    EXPECT_EQ(4, r.exit_code);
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
  EXPECT_EQ("", r.error);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(AreaRunTest, ADataFileShrunkUnderTheMappingIsAReadingFault) {
  // Also when the program starts with SIGBUS blocked, as a service manager
  // may leave it: the fault is still caught.
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "SIGBUS blocked at start" : "SIGBUS as usual");
    Write("cut", TwoMessageThread());
    Write("next", TwoMessageThread());
    Configure({{"CUT", "cut"}, {"NEXT", "next"}});
    sigset_t bus, before;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ASSERT_EQ(0, sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &bus, &before));
    RunningProgram running;
    const std::string reached = StartPaused("mapped", &running);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(Stem("cut") + ".SQD", reached);
    // The program holds the whole file mapped; every page of it goes away.
    EXPECT_EQ(0, truncate((Stem("cut") + ".SQD").c_str(), 0));
    ReleasePaused();
    ProgramResult r = FinishProgram(&running, 120000);

    EXPECT_EQ(0, r.signal);
    ExpectContains(r.output, "Linking CUT\nLinking NEXT: 2 of 2\n");
    EXPECT_EQ("! Error reading CUT. Area is possibly damaged\n", r.error);
    EXPECT_EQ(5, r.exit_code);
    EXPECT_EQ("", ReadFileBytes(Stem("cut") + ".SQD"));
  }
}

// A link word that straddles a page boundary, and a data file shrunk to
// that boundary once the program begins writing links back: the word is
// written with one store, so the fault leaves its first half as it was.
TEST_F(AreaRunTest, AWriteFaultLeavesALinkWordWhole) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  TestBase base = TwoMessageThread();
  base.messages[1].replyto = 0xAAAAAAAAu;  // a stale link, to be replaced by 1
  // Slack behind the first message puts the answer's replyto two bytes
  // before the end of the first page.
  const uint64_t replyto = BuildBase(base).header_offset[1] + kReplyToOffset;
  base.messages[0].frame_slack = static_cast<uint32_t>((page - 2 - replyto % page) % page);
  for (const char* flag : {"-$l1", "-$l2"}) {
    SCOPED_TRACE(flag);
    const BuiltBase built = Write("torn", base);
    ASSERT_EQ(page - 2, built.header_offset[1] + kReplyToOffset);
    Write("next", TwoMessageThread());
    ASSERT_TRUE(WriteFileBytes(dir_.File("tervolan.cfg"), "EchoArea TORN " + Stem("torn") + " " + flag +
                                                              "\nEchoArea NEXT " + Stem("next") + "\n"));
    RunningProgram running;
    ASSERT_EQ("TORN", StartPaused("updating", &running));
    EXPECT_EQ(0, truncate((Stem("torn") + ".SQD").c_str(), static_cast<off_t>(page)));
    ReleasePaused();
    const ProgramResult r = FinishProgram(&running, 120000);

    EXPECT_EQ(0, r.signal);
    ExpectContains(r.output, "Linking TORN\nLinking NEXT: 2 of 2\n");
    EXPECT_EQ("! Error updating area TORN\n", r.error);
    EXPECT_EQ(5, r.exit_code);
    const std::string after = ReadFileBytes(Stem("torn") + ".SQD");
    ASSERT_EQ(page, after.size());
    // The first message, before the fault in file order, has its new link.
    EXPECT_EQ(2u, ReadLinks(after, built.header_offset[0]).replies[0]);
    EXPECT_EQ(std::string("\xAA\xAA"), after.substr(page - 2)) << "the word was torn";
  }
}

// A SIGBUS that another process sends is not a fault of the mapped file: it
// has its usual effect, also while an area is being linked, and the guard
// still catches the real fault that follows it.
TEST_F(AreaRunTest, ABusSignalSentByAnotherProcessHasItsUsualEffect) {
  // No core file of the test's doing.
  struct rlimit no_core = {0, 0};
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &no_core));
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGBUS ignored at start" : "SIGBUS as usual");
    Write("area", TwoMessageThread());
    Configure({{"AREA", "area"}});
    struct sigaction disposition, before;
    std::memset(&disposition, 0, sizeof disposition);
    disposition.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ASSERT_EQ(0, sigaction(SIGBUS, &disposition, &before));
    // In the sanitizer build, the sanitizer's own SIGBUS handler would
    // stand in for the default and ignored dispositions.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "handle_sigbus=0";
    RunningProgram running;
    const std::string reached = StartPaused("updating", &running, {asan_options});
    sigaction(SIGBUS, &before, nullptr);
    ASSERT_EQ("AREA", reached);
    ASSERT_EQ(0, kill(static_cast<pid_t>(running.process), SIGBUS));
    // Ignored, it leaves the run going: then the file goes away under the
    // links about to be written.
    if (ignored) {
      EXPECT_EQ(0, truncate((Stem("area") + ".SQD").c_str(), 0));
    }
    ReleasePaused();
    const ProgramResult r = FinishProgram(&running, 120000);
    if (ignored) {
      EXPECT_EQ(0, r.signal) << r.output;
      ExpectContains(r.output, "Linking AREA\n");
      EXPECT_EQ("! Error updating area AREA\n", r.error);
      EXPECT_EQ(4, r.exit_code);
    } else {
      EXPECT_EQ(SIGBUS, r.signal) << r.output;
    }
  }
}

// A Jam base whose one run of Reply linking changes both messages.
BuiltJamBase WriteJamThread(const std::string& stem) {
  JamTestBase base;
  base.messages = {JamMessage("2:5020/1 00000001", "", "Topic"),
                   JamMessage("2:5020/2 00000002", "2:5020/1 00000001", "Re: Topic")};
  const BuiltJamBase built = BuildJamBase(base);
  EXPECT_TRUE(WriteJamBase(stem, built));
  return built;
}

// The type of lock another process would meet on [start, start + length)
// of the file (F_UNLCK: none).
short LockSeenOn(const std::string& path, off_t start, off_t length) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  const short seen = fcntl(fd, F_GETLK, &lock) == 0 ? lock.l_type : -1;
  close(fd);
  return seen;
}

// The Jam tools lock the first byte of the header file (exclusively, while
// they toss a message into the base); the program takes the same lock,
// with the retries of a Squish base.
TEST_F(AreaRunTest, AJamHeaderFileLockedOnItsFirstByteIsASharingViolation) {
  const BuiltJamBase built = WriteJamThread(Stem("jam"));
  Configure({{"JAM", "jam"}});
  LockHolder holder;
  ASSERT_TRUE(holder.Start(Stem("jam") + ".jhr"));
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ProgramResult r = Run();
  const double elapsed = SecondsSince(start);
  holder.Release();
  EXPECT_EQ(r.output, "Squish Message Base Tervolan v2.0\n\nLinking areas\nLinking JAM\n");
  EXPECT_EQ(r.error, "! Cannot open file " + Stem("jam") + ".jhr (32: locked by another program)\n");
  EXPECT_EQ(4, r.exit_code);
  EXPECT_GE(elapsed, 1.2);
  EXPECT_TRUE(built.jhr == ReadFileBytes(Stem("jam") + ".jhr"));

  // Released during the retries, it is waited out.
  ASSERT_TRUE(holder.Start(Stem("jam") + ".jhr"));
  RunningProgram running;
  ProgramOptions options;
  options.working_dir = dir_.path();
  ASSERT_TRUE(StartProgram(TERVOLAN_BINARY, {dir_.File("tervolan.cfg")}, options, &running));
  usleep(400 * 1000);
  holder.Release();
  r = FinishProgram(&running, 120000);
  ExpectContains(r.output, "Linking JAM: 2 of 2\n");
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(AreaRunTest, TheJamLockIsOnTheFirstByteOnlyAndHeldUntilTheLinksAreWritten) {
  WriteJamThread(Stem("jam"));
  Configure({{"JAM", "jam"}});
  const std::string header = Stem("jam") + ".jhr";
  for (const char* point : {"mapped", "updating"}) {
    SCOPED_TRACE(point);
    RunningProgram running;
    ASSERT_NE("", StartPaused(point, &running));
    EXPECT_EQ(F_WRLCK, LockSeenOn(header, 0, 1));
    EXPECT_EQ(F_UNLCK, LockSeenOn(header, 1, 0));
    ReleasePaused();
    FinishProgram(&running, 120000);
    EXPECT_EQ(F_UNLCK, LockSeenOn(header, 0, 1));
  }
}

TEST_F(AreaRunTest, AJamHeaderFileShrunkUnderTheMappingIsAReadingFault) {
  WriteJamThread(Stem("cut"));
  Write("next", TwoMessageThread());
  Configure({{"CUT", "cut"}, {"NEXT", "next"}});
  RunningProgram running;
  ASSERT_EQ(Stem("cut") + ".jhr", StartPaused("mapped", &running));
  EXPECT_EQ(0, truncate((Stem("cut") + ".jhr").c_str(), 0));
  ReleasePaused();
  const ProgramResult r = FinishProgram(&running, 120000);
  EXPECT_EQ(0, r.signal);
  ExpectContains(r.output, "Linking CUT\nLinking NEXT: 2 of 2\n");
  EXPECT_EQ("! Error reading CUT. Area is possibly damaged\n", r.error);
  EXPECT_EQ(5, r.exit_code);
}

}  // namespace
}  // namespace base_e2e
