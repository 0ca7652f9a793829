/*
 * Hands out one growing block that callers share, so a second reservation may return memory still
 * in use by the first.
 */
#include "base/scratch.h"

#include <cstddef>

#include "common/memory.h"
#include "log/log.h"

namespace {
uint8_t* g_block = nullptr;
uint64_t g_capacity = 0;
}  // namespace

uint8_t* ReserveScratch(uint64_t size) {
  if (size <= g_capacity && g_block != nullptr) return g_block;
  CheckedFree(g_block);
  g_block = nullptr;
  g_capacity = 0;
  // A size that size_t cannot hold skips the allocation and fails like exhausted memory.
  if (size <= SIZE_MAX) g_block = static_cast<uint8_t*>(CheckedAlloc(static_cast<size_t>(size)));
  if (g_block == nullptr) {
    LogMessage(1, "! Not enough memory");
    return nullptr;
  }
  g_capacity = size;
  return g_block;
}

void ReleaseScratch() {
  CheckedFree(g_block);
  g_block = nullptr;
  g_capacity = 0;
}

uint64_t ScratchCapacity() { return g_capacity; }
