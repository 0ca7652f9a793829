#include "link/thread_order.h"

#include <cstring>

#include "common/memory.h"
#include "config/area_table.h"
#include "log/log.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// The working arrays of one ordering, released with it.
struct OrderWork {
  OrderWork() = default;
  ~OrderWork() {
    CheckedFree(first_child);
    CheckedFree(next_sibling);
    CheckedFree(shown);
    CheckedFree(stack);
  }
  OrderWork(const OrderWork&) = delete;
  OrderWork& operator=(const OrderWork&) = delete;

  uint32_t* first_child = nullptr;   // trees: the lowest answer of each message
  uint32_t* next_sibling = nullptr;  // trees: the next higher answer to the same parent
  uint8_t* shown = nullptr;          // 1 once a message has its line (or is queued for it)
  ThreadLine* stack = nullptr;       // trees: the messages still to show, last first
};

void* Alloc(size_t count, size_t size) {
  return count > SIZE_MAX / size ? nullptr : CheckedAlloc(count * size);
}

uint32_t Parent(const ThreadArea& area, uint32_t message) {
  const ThreadMessage& m = area.messages[message];
  const int64_t parent = NamedMessage(area, m.umsgid, m.replyto);
  return parent < 0 ? kNone : static_cast<uint32_t>(parent);
}

// Shows the tree below root, depth first, the answers of each message in
// ascending umsgid order. A message is marked when it is queued, so none is
// queued twice, also inside a loop.
bool ListedBy(const ThreadMessage& parent, uint32_t umsgid) {
  for (int k = 0; k < kReplySlots; ++k) {
    if (parent.replies[k] == umsgid) return true;
  }
  return false;
}

void ShowTree(const ThreadArea& area, OrderWork& w, uint32_t root, ThreadOrder* order) {
  uint32_t top = 0;
  w.stack[top++] = ThreadLine{root, 0, true, false};
  w.shown[root] = 1;
  while (top > 0) {
    const ThreadLine line = w.stack[--top];
    order->lines[order->count++] = line;
    // Queue the answers, then turn them round so that the lowest comes first.
    const uint32_t first = top;
    for (uint32_t a = w.first_child[line.message]; a != kNone; a = w.next_sibling[a]) {
      if (w.shown[a]) continue;
      w.shown[a] = 1;
      // A Jam base lists every answer, without a limit: no mark there.
      const bool unlisted = !area.jam && !ListedBy(area.messages[line.message], area.messages[a].umsgid);
      if (unlisted) ++order->unlisted;
      w.stack[top++] = ThreadLine{a, line.depth + 1, false, unlisted};
    }
    for (uint32_t i = first, j = top; i + 1 < j; ++i, --j) {
      const ThreadLine t = w.stack[i];
      w.stack[i] = w.stack[j - 1];
      w.stack[j - 1] = t;
    }
  }
  ++order->threads;
}

// Shows the chain from start along replies[0].
void ShowChain(const ThreadArea& area, OrderWork& w, uint32_t start, ThreadOrder* order) {
  bool first = true;
  for (int64_t at = start; at >= 0 && !w.shown[at];) {
    w.shown[at] = 1;
    order->lines[order->count++] = ThreadLine{static_cast<uint32_t>(at), 0, first, false};
    first = false;
    const ThreadMessage& m = area.messages[at];
    at = NamedMessage(area, m.umsgid, m.replies[0]);
  }
  ++order->threads;
}

}  // namespace

ThreadOrder::~ThreadOrder() { CheckedFree(lines); }

bool OrderThreads(const ThreadArea& area, int32_t link_type, ThreadOrder* order) {
  const uint32_t count = area.count;
  const bool tree = link_type == kLinkTimEd;
  OrderWork w;
  order->lines = static_cast<ThreadLine*>(Alloc(count, sizeof(ThreadLine)));
  w.shown = static_cast<uint8_t*>(Alloc(count, 1));
  if (tree) {
    w.first_child = static_cast<uint32_t*>(Alloc(count, sizeof(uint32_t)));
    w.next_sibling = static_cast<uint32_t*>(Alloc(count, sizeof(uint32_t)));
    w.stack = static_cast<ThreadLine*>(Alloc(count, sizeof(ThreadLine)));
  }
  if (order->lines == nullptr || w.shown == nullptr ||
      (tree && (w.first_child == nullptr || w.next_sibling == nullptr || w.stack == nullptr))) {
    LogMessage(1, "! Not enough memory");
    return false;
  }
  std::memset(w.shown, 0, count);
  if (tree) {
    for (uint32_t i = 0; i < count; ++i) w.first_child[i] = kNone;
    // Taken from the highest umsgid down, each answer goes to the front of
    // its parent's list, which so ends up in ascending order.
    for (uint32_t k = count; k-- > 0;) {
      const uint32_t message = area.by_umsgid[k];
      const uint32_t parent = Parent(area, message);
      if (parent == kNone) continue;
      w.next_sibling[message] = w.first_child[parent];
      w.first_child[parent] = message;
    }
  }
  // Threads begin with the messages that answer none; then with whatever
  // no thread reached.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t message = area.by_umsgid[k];
      if (w.shown[message] || (pass == 0 && Parent(area, message) != kNone)) continue;
      if (tree) {
        ShowTree(area, w, message, order);
      } else {
        ShowChain(area, w, message, order);
      }
    }
  }
  return true;
}
