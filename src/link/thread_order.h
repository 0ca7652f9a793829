// The order in which the viewer shows an area's messages, taken from the
// link words as they stand.
#pragma once

#include <cstdint>

#include "link/thread_area.h"

// One shown message: its number in area.messages, how deep in its tree it
// stands (always 0 in a chain), whether a new thread begins with it, and,
// in a tree, whether it is an answer that none of its parent's nine
// replies slots names (readers that list a thread from those slots show
// neither it nor its answers).
struct ThreadLine {
  uint32_t message;
  uint32_t depth;
  bool starts_thread;
  bool unlisted;
};

// The messages in display order, every one exactly once.
struct ThreadOrder {
  ThreadOrder() = default;
  ~ThreadOrder();
  ThreadOrder(const ThreadOrder&) = delete;
  ThreadOrder& operator=(const ThreadOrder&) = delete;

  ThreadLine* lines = nullptr;  // area.count of them
  uint32_t count = 0;
  uint32_t threads = 0;
  uint32_t unlisted = 0;        // lines marked unlisted
};

// Fills *order (which must be empty) for link_type:
//   TimEd: trees. A message's parent is the message its replyto names
//   (when that is another message of the area); the threads begin with the
//   messages that have no parent, in ascending umsgid order, and each
//   shows its answers below it, depth first, in ascending umsgid order.
//   All answers come from replyto, so the tenth and later answers, which
//   no replies slot can hold, are shown too, marked unlisted (as is any
//   answer its parent's slots do not name; in a Jam area, whose answer
//   lists have no limit, nothing is marked).
//   Flat, Reply, Subj: chains. Each begins with a message that has no
//   parent and goes on along replies[0] (Jam: Reply1st) to the first
//   message already shown or not in the area.
// Messages that no thread reaches (those in a replyto loop, or, in a chain,
// those that no replies[0] leads to) begin further threads, from the
// lowest such umsgid on. False (reported) when memory ran out.
bool OrderThreads(const ThreadArea& area, int32_t link_type, ThreadOrder* order);
