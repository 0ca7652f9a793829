/*
 * Carries out the file operations of platform/file.h with Win32 calls, turning NativeHandle into
 * HANDLE at each system call and back when a file is opened. Exclusion between programs comes from
 * the share mode given to CreateFileA, so an open needs no separate lock step. The open functions
 * report a failure through *error with kInvalidHandle, the others through false or -1. Reads and
 * writes use the handle's own file position, which PlatformReadFully first resets to the start.
 */
#include "platform/file.h"

#include <windows.h>

#include <cstring>

namespace {

HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// ReadFile and WriteFile take 32-bit counts; larger transfers go in pieces
// of this size.
constexpr DWORD kMaxTransfer = 1u << 30;

// The comparison is made in 64 bits before the cast: 0x100000000 bytes become a piece of 1u << 30,
// where a bare cast would give 0.
DWORD TransferSize(uint64_t wanted) {
  return wanted > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(wanted);
}

}  // namespace

bool PlatformOpenErrorIsTransient(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ALREADY_EXISTS;
}

// The lock range is ignored: the share mode covers the whole file, so FileLock::kFirstByte
// excludes as much as kWhole.
NativeHandle PlatformOpenExistingLocked(const char* path, FileAccess access, FileLock, uint32_t* error) {
  return PlatformOpenExisting(path, access, error);
}

NativeHandle PlatformOpenExisting(const char* path, FileAccess access, uint32_t* error) {
  const DWORD desired = access == FileAccess::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Sharing only reading lets several readers coexist, while an open that wants to write fails as
  // long as another such handle exists.
  HANDLE file = CreateFileA(path, desired, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return kInvalidHandle;
  }
  // A device name (CON, NUL, COM1) or a pipe opens as well; reading one
  // could wait for ever. Only files on disk are used.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *error = kErrorNotRegularFile;
    return kInvalidHandle;
  }
  return FromHandle(file);
}

bool PlatformClose(NativeHandle handle) {
  if (handle == kInvalidHandle) return true;
  // A file on a network share may report here a write it could not
  // complete.
  return CloseHandle(ToHandle(handle)) != 0;
}

// One ReadFile call, so the count may be less than size, and is at most 1u << 30; 0 means end of
// file.
int64_t PlatformRead(NativeHandle handle, void* buffer, size_t size) {
  DWORD got = 0;
  if (!ReadFile(ToHandle(handle), buffer, TransferSize(size), &got, nullptr)) return -1;
  return got;
}

int64_t PlatformReadFully(NativeHandle handle, void* buffer, uint64_t size) {
  // A successful move to 0 returns 0, so the invalid value can only be a failure here.
  if (SetFilePointer(ToHandle(handle), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return -1;
  uint64_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(ToHandle(handle), out + done, TransferSize(size - done), &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool PlatformFileSize(NativeHandle handle, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(ToHandle(handle), &length) || length.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool PlatformFileIdentity(NativeHandle handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(ToHandle(handle), &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  // Widened before the shift, since shifting 32 bits by 32 is undefined; high 2 and low 5 give
  // 0x200000005.
  identity->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool PlatformPathExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool PlatformIsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PlatformFileNamesCaseSensitive() { return false; }

bool PlatformShortPathName(const char* path, char* out, size_t size) {
  if (size == 0) return false;
  const DWORD length = GetShortPathNameA(path, out, static_cast<DWORD>(size));
  // 0 is a failure; a length of size or more is the room it would need.
  if (length == 0 || length >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool PlatformDeleteFile(const char* path) {
  return DeleteFileA(path) != 0;
}

bool PlatformTouchModificationTime(NativeHandle handle) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME stamp;
  if (!SystemTimeToFileTime(&now, &stamp)) return false;
  // Creation and last-access times stay as they are.
  return SetFileTime(ToHandle(handle), nullptr, nullptr, &stamp) != 0;
}

NativeHandle PlatformOpenAppend(const char* path, uint32_t* error) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return kInvalidHandle;
  }
  LONG high = 0;
  const DWORD low = SetFilePointer(file, 0, &high, FILE_END);
  // The low half alone is ambiguous: a file of 0x1FFFFFFFF bytes rightly yields high 1 and low
  // 0xFFFFFFFF, so the last error decides.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    *error = GetLastError();
    CloseHandle(file);
    return kInvalidHandle;
  }
  return FromHandle(file);
}

bool PlatformWrite(NativeHandle handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    // A success that wrote nothing counts as failure, or the loop would never end. After false,
    // earlier pieces may already be in the file.
    if (!WriteFile(ToHandle(handle), p, TransferSize(size), &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

void PlatformSleepMs(unsigned milliseconds) { Sleep(milliseconds); }
