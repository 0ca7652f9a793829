/*
 * Starts a child process with its output on pipes, then collects what it writes and how it ended.
 * StartProgram leaves the process id and the read ends in RunningProgram, and FinishProgram drains
 * them, reaps the child and resets the fields to -1. One deadline, counted from the call of
 * FinishProgram, covers both the reading and the wait for exit. With merged output there is no
 * error pipe, and its descriptor stays -1 throughout.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The monotonic clock keeps a deadline from moving when the system time is changed.
long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Our environment with the given entries added; an entry replaces one of
// the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (x.substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) merged.push_back(entry);
  }
  for (const std::string& x : extra) merged.push_back(x);
  return merged;
}

// TERVOLAN_TEST_WRAPPER, when set, is a command (blank-separated words, the
// first a path, for instance a valgrind command line) that the program's own
// binaries, those whose file name begins with "tervolan", are run under.
// Other programs run as they are.
std::vector<std::string> WrapperWords(const std::string& binary) {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("TERVOLAN_TEST_WRAPPER");
  if (wrapper == nullptr) return words;
  const size_t slash = binary.rfind('/');
  const std::string name = slash == std::string::npos ? binary : binary.substr(slash + 1);
  if (name.compare(0, 8, "tervolan") != 0) return words;
  std::string word;
  for (const char* p = wrapper;; ++p) {
    // The terminating zero counts as a blank so that the last word is stored before the loop ends;
    // runs of blanks yield no empty words.
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word.push_back(*p);
    }
  }
  return words;
}

}  // namespace

bool StartProgram(const std::string& binary, const std::vector<std::string>& args,
                  const ProgramOptions& options, RunningProgram* running) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> env_strings = MergedEnvironment(options.environment);
  std::vector<std::string> wrapper = WrapperWords(binary);
  // These pointers lead into wrapper, binary, args and env_strings, so those strings must stay
  // unchanged until execve. With a wrapper, its first word becomes argv[0] and is what gets
  // executed.
  std::vector<char*> argv;
  for (std::string& w : wrapper) argv.push_back(&w[0]);
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const char* dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  // The -1 entries mark a pipe that was not made, and the closing code tests for them.
  int error_fds[2] = {-1, -1};
  if (!options.merge_stderr && pipe(error_fds) != 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {pipe_fds[0], pipe_fds[1], error_fds[0], error_fds[1]}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    if (error_fds[0] >= 0) close(error_fds[0]);
    int null_fd = open("/dev/null", O_RDWR);
    // A program that reads its input gets end of file at once instead of waiting on the terminal.
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(pipe_fds[1], 1);
    dup2(options.merge_stderr ? pipe_fds[1] : error_fds[1], 2);
    // The folder is changed before execve, so a relative binary path is resolved from the new
    // folder. Failures from here on reach the caller as exit codes 126 and 127, because
    // StartProgram has already succeeded in the parent.
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the reads in FinishProgram would never see end of
  // file.
  close(pipe_fds[1]);
  if (error_fds[1] >= 0) close(error_fds[1]);
  running->process = pid;
  running->output = pipe_fds[0];
  running->error = error_fds[0];
  return true;
}

ProgramResult FinishProgram(RunningProgram* running, int timeout_ms) {
  ProgramResult result;
  if (running->process < 0) return result;
  const pid_t pid = static_cast<pid_t>(running->process);
  // Both pipes are read as data comes, so that a program that fills one
  // while the other is waited on does not stall.
  int fds[2] = {static_cast<int>(running->output), static_cast<int>(running->error)};
  std::string* sinks[2] = {&result.raw_output, &result.error};
  result.started = true;
  const long long deadline = NowMs() + timeout_ms;
  char chunk[4096];
  while (fds[0] >= 0 || fds[1] >= 0) {
    long long left = deadline - NowMs();
    // Output read before the time ran out stays in the result; the rest is not collected.
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p[2];
    nfds_t count = 0;
    // Closed pipes are left out of p, so which maps a poll slot back to its stream: with only the
    // error pipe open, slot 0 stands for stream 1.
    int which[2];
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0) continue;
      p[count] = {fds[k], POLLIN, 0};
      which[count++] = k;
    }
    int ready = poll(p, count, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the top, where the deadline check ends the loop.
    if (ready <= 0) continue;
    for (nfds_t j = 0; j < count; ++j) {
      // Any event leads to a read, not just POLLIN: a hang-up is reported without it, and the read
      // then returns 0 and closes the stream.
      if (p[j].revents == 0) continue;
      const int k = which[j];
      ssize_t n = read(fds[k], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[k]);
        fds[k] = -1;
        continue;
      }
      sinks[k]->append(chunk, static_cast<size_t>(n));
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  running->output = -1;
  running->error = -1;
  int status = 0;
  for (;;) {
    // A program may close its outputs and keep running, so the wait polls every 2 ms until the
    // deadline. After a kill it blocks instead, as the child is about to end.
    pid_t done = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0 && NowMs() >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
    } else if (done == 0) {
      usleep(2000);
    }
  }
  running->process = -1;
  // No line ends are converted here, so both fields hold the same bytes.
  result.output = result.raw_output;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
