/*
 * Converts between Windows file times and Unix time around one epoch constant: reading subtracts
 * it and scales ticks to nanoseconds, setting scales seconds to ticks and adds it.
 */
#include "support/file_times.h"

#include <windows.h>

namespace {

// FILETIME counts 100 ns from 1 January 1601; 1970 is this many of them later.
constexpr long long kUnixEpochTicks = 116444736000000000LL;

}  // namespace

long long ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  const long long ticks =
      static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  return (ticks - kUnixEpochTicks) * 100;
}

bool SetFileTimes(const std::string& path, long long seconds) {
  // OPEN_EXISTING makes a missing file fail here instead of being created.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // One second is 10,000,000 ticks, so seconds = 1 gives 116444736010000000.
  const long long ticks = seconds * 10000000LL + kUnixEpochTicks;
  FILETIME stamp;
  stamp.dwLowDateTime = static_cast<DWORD>(ticks);
  stamp.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const BOOL set = SetFileTime(file, nullptr, &stamp, &stamp);
  CloseHandle(file);
  return set != 0;
}
