/*
 * Gathers link-word differences through a callback and later turns them into text lines. Entries
 * are appended in call order to one array that grows by copying, and reporting sorts that array in
 * place. Once growth fails, later calls add nothing, but the entries already kept can still be
 * reported.
 */
#include "link/thread_compare.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/memory.h"

LinkDifferences::~LinkDifferences() { CheckedFree(list); }

void KeepLinkDifference(void* context, uint32_t umsgid, const uint32_t* now, const uint32_t* would, int words) {
  LinkDifferences* d = static_cast<LinkDifferences*>(context);
  if (d->out_of_memory) return;
  if (d->count == d->capacity) {
    // Computed in 64 bits so that doubling cannot wrap: from 2^31 entries it gives 2^32, which the
    // check below refuses.
    const uint64_t capacity = d->capacity == 0 ? 64 : uint64_t{d->capacity} * 2;
    if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(LinkDifference)) {
      d->out_of_memory = true;
      return;
    }
    LinkDifference* list =
        static_cast<LinkDifference*>(CheckedAlloc(sizeof(LinkDifference) * static_cast<size_t>(capacity)));
    if (list == nullptr) {
      d->out_of_memory = true;
      return;
    }
    if (d->count > 0) std::memcpy(list, d->list, sizeof(LinkDifference) * d->count);
    // Released only after the copy, so a failed allocation leaves the earlier entries in place.
    CheckedFree(d->list);
    d->list = list;
    d->capacity = static_cast<uint32_t>(capacity);
  }
  LinkDifference& e = d->list[d->count++];
  std::memset(&e, 0, sizeof e);
  e.umsgid = umsgid;
  // Capped at the size of the two arrays, which the copies below would otherwise overrun.
  e.words = words < 1 + kReplySlots ? words : 1 + kReplySlots;
  std::memcpy(e.now, now, sizeof(uint32_t) * static_cast<size_t>(e.words));
  std::memcpy(e.would, would, sizeof(uint32_t) * static_cast<size_t>(e.words));
}

void ReportLinkDifferences(LinkDifferences* differences, const char* type_name, bool jam, FindingSink sink,
                           void* context) {
  LinkDifference* begin = differences->list;
  LinkDifference* end = begin + differences->count;
  std::sort(begin, end, [](const LinkDifference& a, const LinkDifference& b) { return a.umsgid < b.umsgid; });
  for (const LinkDifference* e = begin; e != end; ++e) {
    char text[512];
    size_t used = static_cast<size_t>(
        std::snprintf(text, sizeof text, "message %u is not linked as %s would link it:", e->umsgid, type_name));
    bool first = true;
    // snprintf returns the untruncated length, so used can pass the buffer's size; stopping then
    // keeps sizeof text - used from wrapping.
    for (int w = 0; w < e->words && used < sizeof text; ++w) {
      if (e->now[w] == e->would[w]) continue;
      char buffer[16];
      used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%s %s %u -> %u", first ? "" : ",",
                                                LinkWordName(jam, w, buffer, sizeof buffer), e->now[w], e->would[w]));
      first = false;
    }
    sink(context, text);
  }
}
