/*
 * Answers the system questions of the tests through the Win32 ANSI calls, turning their failures
 * into the header's plain results.
 */
#include "support/system.h"

#include <windows.h>

const char* NullDevicePath() { return "NUL"; }

bool MakeFifo(const std::string&) { return false; }

// The folder must exist. CREATE_ALWAYS empties an earlier file of that name, and the file stays
// after the handle is closed.
intptr_t OpenHandleWhoseReadsFail(const std::string& folder) {
  // ReadFile on a handle without read access fails.
  const std::string path = folder + "\\write-only";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

std::string ShortPathOf(const std::string& path) {
  char out[MAX_PATH];
  const DWORD length = GetShortPathNameA(path.c_str(), out, sizeof out);
  // When the buffer is too small the call returns the size it needs, so only a smaller length
  // means that out was filled.
  return length > 0 && length < sizeof out ? std::string(out, length) : "";
}

bool SetFileLength(const std::string& path, uint64_t length) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  // SetEndOfFile cuts or extends at the file pointer, so the pointer has to move first.
  const bool done = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return done;
}

std::vector<std::string> QuietCommand() { return {"cmd", "/c", "rem"}; }
