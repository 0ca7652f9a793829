/*
 * Answers the system questions of the tests with single POSIX calls, turning their status into the
 * header's results.
 */
#include "support/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* NullDevicePath() { return "/dev/null"; }

// Also false when something already exists at path.
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

// A failed open already returns the -1 that callers expect.
intptr_t OpenHandleWhoseReadsFail(const std::string& folder) {
  // read() on a directory fails with EISDIR.
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY);
}

std::string ShortPathOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? path : "";
}

bool SetFileLength(const std::string& path, uint64_t length) {
  return truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

std::vector<std::string> QuietCommand() { return {"true"}; }
