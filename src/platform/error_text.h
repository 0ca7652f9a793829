// The reason behind an error number of file.h, in words.
#pragma once

#include <cstdint>

// POSIX: the program's own numbers get their meaning (kErrorSharingViolation
// "locked by another program", kErrorNotRegularFile "not a regular file"),
// any other number the system's text for that errno value. Windows: null,
// since reports there carry the number alone.
const char* PlatformErrorReason(uint32_t error);
