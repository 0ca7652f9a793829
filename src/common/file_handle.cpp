/*
 * Holds at most one file handle and opens it with a bounded number of attempts, recording the last
 * error for the caller.
 */
#include "common/file_handle.h"

#include "log/log.h"

bool FileHandle::OpenWithRetry(const char* path, FileAccess access, bool report, FileLock lock) {
  Close();
  uint32_t error = 0;
  for (int attempt = 1;; ++attempt) {
    handle_ = PlatformOpenExistingLocked(path, access, lock, &error);
    if (handle_ != kInvalidHandle) {
      last_error_ = 0;
      return true;
    }
    // Tested before the pause, so seven failed attempts sleep six times, 1.2 seconds in all.
    if (!PlatformOpenErrorIsTransient(error) || attempt == kOpenAttempts) break;
    PlatformSleepMs(kOpenRetryPauseMs);
  }
  last_error_ = error;
  if (report) {
    char number[kErrorNumberTextSize];
    ErrorNumberText(error, number);
    LogMessage(1, "! Cannot open file %s (%s)", path, number);
  }
  return false;
}

bool FileHandle::Close() {
  if (handle_ == kInvalidHandle) return true;
  const bool closed = PlatformClose(handle_);
  // Cleared even when closing failed, so the destructor does not close the handle again.
  handle_ = kInvalidHandle;
  return closed;
}
