// Hints to the operating system about how the program uses a memory block.
#pragma once

#include <cstdint>

// Asks for large pages behind a big block that is read in no predictable
// order (the work buffer of the linkers): fewer page faults and far fewer
// address-translation misses. Only advice; nothing changes if refused.
void PlatformAdviseLargePages(void* block, uint64_t size);
