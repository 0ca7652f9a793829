#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the share lock without blocking. Returns 0, or an errno value.
int TakeShareLock(int fd, FileAccess access, FileLock range) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = access == FileAccess::kRead ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // 0: the whole file, however it grows.
  lock.l_len = range == FileLock::kFirstByte ? 1 : 0;
#ifdef F_OFD_SETLK
  // Locks of the open file description: they belong to this descriptor only,
  // so closing another descriptor of the same file does not drop them.
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  lock.l_pid = 0;
#endif
  if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
  return errno;
}

// A file must never take descriptor 0, 1 or 2: one left free at start
// (closed, with no null device to fill it) would make console text land in
// the file. Moves such a descriptor to 3 or above; -1 (errno set) when
// that fails.
int ClearOfStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

uint32_t MapOpenError(int err) {
  return static_cast<uint32_t>(err);
}

}  // namespace

// Only regular files are opened: a directory gets its own code, any other
// kind (FIFO, device, socket) is refused as not accessible. 0 for a
// regular file.
uint32_t KindError(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? kErrorIsDirectory : kErrorNotRegularFile;
}

bool PlatformOpenErrorIsTransient(uint32_t error) { return error == kErrorSharingViolation; }

NativeHandle PlatformOpenExisting(const char* path, FileAccess access, uint32_t* error) {
  return PlatformOpenExistingLocked(path, access, FileLock::kWhole, error);
}

NativeHandle PlatformOpenExistingLocked(const char* path, FileAccess access, FileLock range, uint32_t* error) {
  // The kind is looked at before the open, since opening a device can have
  // effects of its own; and again on the opened file, since the path may
  // have been replaced in between.
  struct stat st;
  if (stat(path, &st) != 0) {
    *error = MapOpenError(errno);
    return kInvalidHandle;
  }
  if (KindError(st) != 0) {
    *error = KindError(st);
    return kInvalidHandle;
  }
  int flags = (access == FileAccess::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Moved before the lock is taken: closing a descriptor of the file would
  // drop a classic process lock.
  int fd = ClearOfStandardStreams(open(path, flags));
  if (fd < 0) {
    *error = MapOpenError(errno);
    return kInvalidHandle;
  }
  if (fstat(fd, &st) != 0) {
    *error = MapOpenError(errno);
    close(fd);
    return kInvalidHandle;
  }
  if (KindError(st) != 0) {
    *error = KindError(st);
    close(fd);
    return kInvalidHandle;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  int lock_error = TakeShareLock(fd, access, range);
  if (lock_error == EAGAIN || lock_error == EACCES) {
    close(fd);
    *error = kErrorSharingViolation;
    return kInvalidHandle;
  }
  // Any other lock failure (ENOLCK, EOPNOTSUPP, a network mount that cannot
  // lock) leaves the file usable without the lock.
  return fd;
}

bool PlatformClose(NativeHandle handle) {
  if (handle == kInvalidHandle) return true;
  // Not retried on EINTR: the descriptor is released whatever close says.
  return close(handle) == 0;
}

int64_t PlatformRead(NativeHandle handle, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(handle, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int64_t PlatformReadFully(NativeHandle handle, void* buffer, uint64_t size) {
  if (lseek(handle, 0, SEEK_SET) != 0) return -1;
  uint64_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    uint64_t want = size - done;
    if (want > (1u << 30)) want = 1u << 30;
    ssize_t n = read(handle, out + done, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool PlatformFileSize(NativeHandle handle, uint64_t* size) {
  struct stat st;
  if (fstat(handle, &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool PlatformFileIdentity(NativeHandle handle, FileIdentity* identity) {
  struct stat st;
  if (fstat(handle, &st) != 0) return false;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool PlatformPathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool PlatformIsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformFileNamesCaseSensitive() { return true; }

bool PlatformShortPathName(const char* path, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  const size_t length = std::strlen(path);
  if (length >= size || !PlatformPathExists(path)) return false;
  std::memcpy(out, path, length + 1);
  return true;
}

bool PlatformDeleteFile(const char* path) {
  return unlink(path) == 0;
}

bool PlatformTouchModificationTime(NativeHandle handle) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  return futimens(handle, times) == 0;
}

NativeHandle PlatformOpenAppend(const char* path, uint32_t* error) {
  int fd = ClearOfStandardStreams(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
  if (fd < 0) {
    *error = static_cast<uint32_t>(errno);
    return kInvalidHandle;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool PlatformWrite(NativeHandle handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(handle, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PlatformSleepMs(unsigned milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
