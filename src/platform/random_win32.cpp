/*
 * Fills the buffer from the system's preferred generator, in parts because BCryptGenRandom takes a
 * ULONG length, which is narrower than a 64-bit size_t.
 */
#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>
#include <climits>

bool PlatformRandomBytes(void* out, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ULONG part = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += part;
    size -= part;
  }
  return true;
}
