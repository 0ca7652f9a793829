// Files, as the rest of the program needs them. One implementation per
// platform (file_posix.cpp now); nothing outside src/platform includes OS
// headers.
#pragma once

#include <cstddef>
#include <cstdint>

using NativeHandle = int;
constexpr NativeHandle kInvalidHandle = -1;

// Error numbers that callers decide on. They are the values printed in
// "! Cannot open file %s (%u)".
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 13;
constexpr uint32_t kErrorIsDirectory = 21;
constexpr uint32_t kErrorSharingViolation = 32;
// A FIFO, device or socket: only regular files are opened, and opening one
// of these could block or have side effects.
constexpr uint32_t kErrorNotRegularFile = 6;

enum class FileAccess { kRead, kUpdate };

// Every descriptor these functions open is 3 or above: a file never takes
// the number of a standard stream that was closed at start.

// Opens an existing regular file once (no retry) and takes the share lock:
// a shared lock for kRead, an exclusive one for kUpdate, so that others may
// read while we update but nobody else may write. A path that names
// another kind of file is refused without being opened. On failure returns
// kInvalidHandle and sets *error; *error is kErrorSharingViolation when the
// lock is held by another process (the one case worth retrying).
NativeHandle PlatformOpenExisting(const char* path, FileAccess access, uint32_t* error);

// Closes a handle. False when the system reports an error (a write that a
// network file system could not complete); the handle is gone either way.
bool PlatformClose(NativeHandle handle);

// Reads up to size bytes at the current position. Returns the count read
// (0 at the end of the file), or -1 on an error.
int64_t PlatformRead(NativeHandle handle, void* buffer, size_t size);

// Reads from offset 0 until size bytes have arrived or the file ends.
// Returns the count delivered, or -1 on an error.
int64_t PlatformReadFully(NativeHandle handle, void* buffer, uint64_t size);

// The size of an open file; false on failure.
bool PlatformFileSize(NativeHandle handle, uint64_t* size);

// What tells two open files apart: equal identities are the same file,
// whatever paths were used to open it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
};

// The identity of an open file; false on failure.
bool PlatformFileIdentity(NativeHandle handle, FileIdentity* identity);

// True when path names an existing file (of any kind) in the file system.
bool PlatformPathExists(const char* path);

// Deletes a file; the result says whether it worked.
bool PlatformDeleteFile(const char* path);

// Sets the modification time of an open file to now; the access time stays.
// The result is ignored by callers.
bool PlatformTouchModificationTime(NativeHandle handle);

// Opens (creating with mode 0644) a file for appending. kInvalidHandle on
// failure. Never retried, never locked.
NativeHandle PlatformOpenAppend(const char* path);

// Writes all bytes; false on an error.
bool PlatformWrite(NativeHandle handle, const void* data, size_t size);

// Pauses the thread.
void PlatformSleepMs(unsigned milliseconds);
