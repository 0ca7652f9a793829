// Mapping a whole data file for reading and writing in place, and catching
// the one processor fault that a mapped file can cause by itself.
#pragma once

#include <cstdint>

#include "platform/file.h"

// Maps the whole open file shared, for reading and writing. Returns null on
// failure, also for a file of length 0; *length receives the mapped size.
uint8_t* PlatformMapWhole(NativeHandle handle, uint64_t* length);

// Maps the whole open file shared, for reading only: the file may be open
// for reading only, and a write through the view is a program fault. Null
// on failure, also for a file of length 0; *length receives the mapped size.
// Released with PlatformUnmap (without flush).
uint8_t* PlatformMapWholeReadOnly(NativeHandle handle, uint64_t* length);

// Releases a view. With flush set, the changes are scheduled for writing
// first where that is needed for readers using read() to see them (POSIX).
void PlatformUnmap(uint8_t* view, uint64_t length, bool flush);

// Runs body(context). A fault of the view whose address lies inside
// [view, view + length) abandons body and makes this return false: on POSIX
// a bus error (a page that no longer exists, for instance because another
// program shrank the file), on Windows an in-page error or access
// violation. Any other signal or exception keeps its normal effect. body
// must not own objects with destructors in any frame that a fault may jump
// over.
bool PlatformRunCatchingViewFaults(const uint8_t* view, uint64_t length, void (*body)(void*), void* context);
