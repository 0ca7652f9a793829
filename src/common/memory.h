// The one allocation function for the blocks whose shortage the program
// reports ("! Not enough memory") instead of aborting.
#pragma once

#include <cstddef>

// Returns a block of size bytes, or null when it cannot be had (or when a
// test made this allocation fail on purpose). Size 0 yields a valid block.
void* CheckedAlloc(size_t size);

// Releases a block from CheckedAlloc; null is ignored.
void CheckedFree(void* block);

// Test seam: the allocation after the next `countdown` successful ones
// fails, once. A negative value (the default) never fails.
void SetAllocationFailureCountdown(int countdown);

// Test seam: makes every allocation larger than limit bytes fail (0: none).
void SetAllocationSizeLimit(size_t limit);
