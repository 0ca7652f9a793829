#include "platform/memory_hint.h"

// Large pages on Windows need a privilege that a batch job does not have
// (SeLockMemoryPrivilege) and memory reserved for them up front; the work
// buffer stays on ordinary pages.
void PlatformAdviseLargePages(void*, uint64_t) {}
