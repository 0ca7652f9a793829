/*
 * Fills the buffer through getrandom on Linux, looping over short and interrupted calls.
 * Elsewhere, or when getrandom gives up early, the bytes come from /dev/urandom, which starts
 * again at the first byte and so overwrites a partial result.
 */
#include "platform/random.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace {

// /dev/urandom, for systems (or sandboxes) without getrandom.
bool ReadUrandom(uint8_t* out, size_t size) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // End of data or a real error; the count is then short and the result false.
      break;
    }
  }
  close(fd);
  return got == size;
}

}  // namespace

bool PlatformRandomBytes(void* out, size_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(out);
#if defined(__linux__)
  size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // ENOSYS (an old kernel) and the like: the device instead
    }
  }
  if (got == size) return true;
#endif
  return ReadUrandom(bytes, size);
}
