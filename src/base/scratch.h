// The one work buffer of the run, shared by the linkers and kept from one
// area to the next. It only grows; its contents do not survive growth.
#pragma once

#include <cstdint>

// Returns a block of at least size bytes. When size exceeds the capacity the
// old block is freed and a new one of exactly size bytes is allocated; when
// that fails, reports "! Not enough memory", sets the capacity to 0 and
// returns null. Valid until a later call asks for more, or ReleaseScratch.
uint8_t* ReserveScratch(uint64_t size);

// Frees the block (end of the run); the next reservation starts afresh.
void ReleaseScratch();

// The capacity in bytes (the largest request served since the last failure).
uint64_t ScratchCapacity();
