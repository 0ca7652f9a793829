// A program for the area command tests on Windows: tells whether a handle,
// given by its number, is open in this process and names the file at the
// given path.
//
//   handle_probe HANDLE PATH
//
// Exit code 0 when it does (and "reached" is then written through the
// handle), 1 when the handle is not open here or names another file, 2
// when PATH cannot be opened or the arguments are wrong.
#include <windows.h>

#include <cstdlib>

namespace {

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0') return 2;
  // Opened for no access at all: only to learn which file the path names.
  const HANDLE named = CreateFileA(argv[2], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return 2;
  BY_HANDLE_FILE_INFORMATION want;
  const bool known = GetFileInformationByHandle(named, &want) != 0;
  CloseHandle(named);
  if (!known) return 2;

  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
  BY_HANDLE_FILE_INFORMATION got;
  if (!GetFileInformationByHandle(handle, &got) || !SameFile(got, want)) return 1;
  DWORD written = 0;
  return WriteFile(handle, "reached", 7, &written, nullptr) && written == 7 ? 0 : 1;
}
