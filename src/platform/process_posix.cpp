#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool PlatformRunProcess(char* const* words, int* exit_code) {
  if (words == nullptr || words[0] == nullptr) return false;
  // The child writes to the same standard output: what we buffered must
  // stand before its lines.
  std::fflush(stdout);
  pid_t pid;
  if (posix_spawnp(&pid, words[0], nullptr, nullptr, words, environ) != 0) return false;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) {
      *exit_code = -1;
      return true;
    }
  }
  if (WIFEXITED(status)) {
    *exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    *exit_code = 128 + WTERMSIG(status);
  } else {
    *exit_code = -1;
  }
  return true;
}
