// The owner of one operating-system file handle, and the one open policy
// of the program.
#pragma once

#include <cstdint>

#include "platform/file.h"

// Attempts of OpenWithRetry for a file held by another program, and the
// pause between them.
constexpr int kOpenAttempts = 7;
constexpr unsigned kOpenRetryPauseMs = 200;

class FileHandle {
 public:
  FileHandle() = default;
  virtual ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file with the shared open policy: a file locked by
  // another program is tried kOpenAttempts times, kOpenRetryPauseMs apart;
  // any other error fails at once. On failure, with report set, reports
  // "! Cannot open file %s (%u)" with the last error code (on POSIX with
  // its reason in words after the number, see ErrorNumberText). Any handle held
  // before is closed first.
  // lock: the part of the file locked on POSIX (see FileLock).
  bool OpenWithRetry(const char* path, FileAccess access, bool report, FileLock lock = FileLock::kWhole);

  // Closes a held handle; does nothing on an empty owner. False when the
  // system reported an error on closing (the handle is released anyway).
  bool Close();

  bool is_open() const { return handle_ != kInvalidHandle; }
  NativeHandle handle() const { return handle_; }
  // The error code of the last failed OpenWithRetry (0 after a success).
  uint32_t last_error() const { return last_error_; }

 protected:
  NativeHandle handle_ = kInvalidHandle;
  uint32_t last_error_ = 0;
};
