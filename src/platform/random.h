// Bytes from the operating system's random source, for keys that no input
// may be able to predict.
#pragma once

#include <cstddef>

// Fills out[0..size) with random bytes; false when the system's random
// source cannot be read (out is then left in an unspecified state).
bool PlatformRandomBytes(void* out, size_t size);
