// Sorting 64-bit values by their high halves: the linkers' messages (a
// place in the file in the high half, a message number in the low half)
// put in file order.
#pragma once

#include <cstdint>

// Sorts values[0..n) by their high 32 bits, keeping the order of values
// whose high halves are equal (a stable radix sort that skips the digits in
// which all values agree, and does nothing to values already in order).
// temp: room for n values.
void SortByHighHalf(uint64_t* values, uint64_t* temp, uint64_t n);
