// The one prefetch hint of the linkers: asks for the cache line at address
// without waiting for it. Only a hint: it never faults, whatever the address.
#pragma once

#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

inline void PrefetchForRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 0, 3);
  // To GCC the prefetch has no effect: a function that does nothing but
  // prefetch is taken for one that does nothing, and calls to it from its
  // own file are dropped. This empty statement, which GCC must keep, keeps
  // them; it emits no instruction.
  __asm__ __volatile__("" : : "r"(address));
#elif defined(_MSC_VER)
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  (void)address;
#endif
}
