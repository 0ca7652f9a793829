/*
 * Wraps malloc and free, with two process-wide test settings that can refuse a request before
 * malloc is reached.
 */
#include "common/memory.h"

#include <cstdlib>

namespace {
int g_fail_countdown = -1;
size_t g_size_limit = 0;
}  // namespace

void* CheckedAlloc(size_t size) {
  // With a countdown of 2, two calls pass and the third returns null; the reset to -1 limits this
  // to one failure.
  if (g_fail_countdown == 0) {
    g_fail_countdown = -1;
    return nullptr;
  }
  if (g_fail_countdown > 0) --g_fail_countdown;
  if (g_size_limit != 0 && size > g_size_limit) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void CheckedFree(void* block) { std::free(block); }

void SetAllocationFailureCountdown(int countdown) { g_fail_countdown = countdown; }

void SetAllocationSizeLimit(size_t limit) { g_size_limit = limit; }
