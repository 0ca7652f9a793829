// What the tests need to know of the system they run on, where POSIX and
// Windows differ, so that one test states both expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
constexpr bool kWindowsBuild = true;
#else
constexpr bool kWindowsBuild = false;
#endif

// The error number in "! Cannot open file %s (%u)" for a folder: EISDIR on
// POSIX, ERROR_ACCESS_DENIED on Windows.
constexpr unsigned kFolderOpenError = kWindowsBuild ? 5 : 21;
// ... and for a device (the program opens only files on disk): the same on
// both.
constexpr unsigned kDeviceOpenError = 6;

// A path that names a device rather than a file: /dev/null, NUL.
const char* NullDevicePath();

// Makes a FIFO at path; false where the file system has none (Windows).
bool MakeFifo(const std::string& path);

// Opens a handle on something in folder whose reads fail (a directory on
// POSIX, a file opened for writing only on Windows), as the platform
// layer's NativeHandle value; -1 on failure. The caller closes it.
intptr_t OpenHandleWhoseReadsFail(const std::string& folder);

// The short form of an existing file's path as the system gives it (its
// 8.3 form on Windows; the path itself on POSIX); empty when it has none.
std::string ShortPathOf(const std::string& path);

// Sets the length of an existing file: cut, or extended by zeros that
// take no room on disk where the file system allows (a sparse file).
bool SetFileLength(const std::string& path, uint64_t length);

// A command that succeeds and prints nothing, as the words after -!.
std::vector<std::string> QuietCommand();
