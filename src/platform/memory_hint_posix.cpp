#include "platform/memory_hint.h"

#include <sys/mman.h>
#include <unistd.h>

void PlatformAdviseLargePages(void* block, uint64_t size) {
#ifdef MADV_HUGEPAGE
  // madvise wants a page-aligned start; the block's first partial page is
  // left out.
  const long page = sysconf(_SC_PAGESIZE);
  if (block == nullptr || page <= 0) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t aligned = (start + static_cast<uintptr_t>(page) - 1) & ~(static_cast<uintptr_t>(page) - 1);
  if (size <= aligned - start) return;
  madvise(reinterpret_cast<void*>(aligned), static_cast<size_t>(size - (aligned - start)), MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}
