#include "platform/error_text.h"

#include <cstring>

#include "platform/file.h"

const char* PlatformErrorReason(uint32_t error) {
  // These two are not errno values here: on Linux errno 32 is EPIPE and 6
  // is ENXIO, which no open of a regular file gives.
  if (error == kErrorSharingViolation) return "locked by another program";
  if (error == kErrorNotRegularFile) return "not a regular file";
  return std::strerror(static_cast<int>(error));
}
