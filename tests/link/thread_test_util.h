// Builds a ThreadArea in memory from link words alone, for the tests of
// the viewer's ordering, checking and listing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "link/thread_area.h"

namespace thread_test {

// One message: its umsgid, replyto and the first replies slots (the rest 0).
struct Links {
  uint32_t umsgid;
  uint32_t replyto;
  std::vector<uint32_t> replies;
  std::string from = "";
  std::string subject = "";
};

// Fills area (which must be empty) with messages in the given index order.
inline void FillArea(const std::vector<Links>& messages, ThreadArea* area) {
  const size_t n = messages.size();
  area->messages = static_cast<ThreadMessage*>(CheckedAlloc(sizeof(ThreadMessage) * (n == 0 ? 1 : n)));
  area->by_umsgid = static_cast<uint32_t*>(CheckedAlloc(sizeof(uint32_t) * (n == 0 ? 1 : n)));
  area->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    ThreadMessage& m = area->messages[i];
    std::memset(&m, 0, sizeof m);
    m.umsgid = messages[i].umsgid;
    m.replyto = messages[i].replyto;
    for (size_t k = 0; k < messages[i].replies.size() && k < 9; ++k) m.replies[k] = messages[i].replies[k];
    std::snprintf(m.from, sizeof m.from, "%s", messages[i].from.c_str());
    std::snprintf(m.subject, sizeof m.subject, "%s", messages[i].subject.c_str());
    area->by_umsgid[i] = static_cast<uint32_t>(i);
  }
  std::stable_sort(area->by_umsgid, area->by_umsgid + n, [area](uint32_t a, uint32_t b) {
    return area->messages[a].umsgid < area->messages[b].umsgid;
  });
}

}  // namespace thread_test
