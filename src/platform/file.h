// Files, as the rest of the program needs them. One implementation per
// platform (file_posix.cpp, file_win32.cpp); nothing outside src/platform
// includes OS headers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// A Win32 HANDLE, kept as an integer of its size so that no system header
// is needed here; INVALID_HANDLE_VALUE is -1.
using NativeHandle = intptr_t;
#else
using NativeHandle = int;
#endif
constexpr NativeHandle kInvalidHandle = -1;

// Error numbers that callers decide on. They are the values printed in
// "! Cannot open file %s (%u)": errno values on POSIX, Win32 error codes on
// Windows (where 2 and 32 mean the same; a denied file or a directory gives
// ERROR_ACCESS_DENIED, 5).
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 13;
constexpr uint32_t kErrorIsDirectory = 21;
constexpr uint32_t kErrorSharingViolation = 32;
// A FIFO, device or socket: only regular files are opened, and opening one
// of these could block or have side effects.
constexpr uint32_t kErrorNotRegularFile = 6;

enum class FileAccess { kRead, kUpdate };

// True when an open that failed with error may succeed if tried again a
// little later: another program holds the file (a sharing or lock
// conflict). OpenWithRetry retries only these.
bool PlatformOpenErrorIsTransient(uint32_t error);

// Every descriptor these functions open is 3 or above (POSIX): a file never
// takes the number of a standard stream that was closed at start.

// Opens an existing regular file once (no retry) so that others may read
// it meanwhile but nobody else may write it: on POSIX with a shared lock
// for kRead and an exclusive one for kUpdate, on Windows with the share
// mode FILE_SHARE_READ. A path that names another kind of file is refused
// (on POSIX without being opened; on Windows, where a device is known only
// once it is open, it is closed at once). On failure returns kInvalidHandle
// and sets *error; *error is kErrorSharingViolation when another process
// holds the file in a way that conflicts.
NativeHandle PlatformOpenExisting(const char* path, FileAccess access, uint32_t* error);

// The part of a file that an open locks on POSIX: the whole file (a Squish
// base's files), or its first byte alone (a Jam header file, whose first
// byte is the lock every Jam tool takes, exclusive for writers). Windows
// gives both the share mode of PlatformOpenExisting.
enum class FileLock { kWhole, kFirstByte };

// PlatformOpenExisting with the lock on the given part of the file.
NativeHandle PlatformOpenExistingLocked(const char* path, FileAccess access, FileLock lock, uint32_t* error);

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

// True when path names an existing folder.
bool PlatformIsDirectory(const char* path);

// True where two names that differ only in letter case name two files
// (POSIX); false where they name one (Windows).
bool PlatformFileNamesCaseSensitive();

// The short form of an existing file's path, each component in its 8.3
// form where it has one, into out (size bytes). False, with out empty, when
// the file does not exist or the result does not fit. Where there are no
// short names (POSIX) the short form of an existing file is its path.
bool PlatformShortPathName(const char* path, char* out, size_t size);

// Deletes a file; the result says whether it worked.
bool PlatformDeleteFile(const char* path);

// Sets the modification time of an open file to now; the access time stays.
// The result is ignored by callers.
bool PlatformTouchModificationTime(NativeHandle handle);

// Opens a file for appending, creating it when missing (mode 0644 on
// POSIX), with its position at the end. kInvalidHandle on failure (also
// when the move to the end fails, with *error set: an errno value on POSIX,
// a Win32 error code on Windows). Never retried, never locked; on Windows
// others may read it meanwhile (FILE_SHARE_READ).
NativeHandle PlatformOpenAppend(const char* path, uint32_t* error);

// Writes all bytes; false on an error.
bool PlatformWrite(NativeHandle handle, const void* data, size_t size);

// Pauses the thread.
void PlatformSleepMs(unsigned milliseconds);
