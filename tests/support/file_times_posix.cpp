/*
 * Reads and sets file times through stat and utimes; reading keeps the nanoseconds, while setting
 * writes whole seconds to both times.
 */
#include "support/file_times.h"

#include <sys/stat.h>
#include <sys/time.h>

long long ModificationTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool SetFileTimes(const std::string& path, long long seconds) {
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return utimes(path.c_str(), times) == 0;
}
