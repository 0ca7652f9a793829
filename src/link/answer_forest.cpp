#include "link/answer_forest.h"

#include "link/linker_steps.h"
#include "link/prefetch.h"

namespace {

// Marks of BreakCycles: a message not looked at yet, one whose chain of
// parents is known to end, or (kSearch + s) one on the path of the search
// that started at message s.
constexpr uint32_t kUnseen = 0;
constexpr uint32_t kEnds = 1;
constexpr uint32_t kSearch = 2;

inline uint32_t Umsgid(const AnswerForest& f, uint32_t m) { return UmsgidOf(f.messages[m]); }

}  // namespace

void BreakCycles(AnswerForest* forest) {
  AnswerForest& f = *forest;
  for (uint32_t m = 0; m < f.count; ++m) f.mark[m] = kUnseen;
  for (uint32_t start = 0; start < f.count; ++start) {
    if (f.mark[start] != kUnseen) continue;
    // Follow the parents until a root, a known path, or this path again.
    const uint32_t search = kSearch + start;
    uint32_t m = start;
    while (m != kNoMessage && f.mark[m] == kUnseen) {
      f.mark[m] = search;
      m = f.parent[m];
    }
    if (m != kNoMessage && f.mark[m] == search) {
      // m is on a cycle: go round it once for its lowest umsgid.
      uint32_t lowest = m;
      for (uint32_t c = f.parent[m]; c != m; c = f.parent[c]) {
        if (Umsgid(f, c) < Umsgid(f, lowest)) lowest = c;
      }
      f.parent[lowest] = kNoMessage;
    }
    for (m = start; m != kNoMessage && f.mark[m] != kEnds; m = f.parent[m]) f.mark[m] = kEnds;
  }
}

void ListAnswers(AnswerForest* forest) {
  AnswerForest& f = *forest;
  for (uint32_t m = 0; m < f.count; ++m) {
    f.first_answer[m] = kNoMessage;
    f.next_answer[m] = kNoMessage;
  }
  // From the highest umsgid down, each message goes in front of its list,
  // so that every list ends in ascending umsgid.
  for (uint32_t k = f.count; k-- > 0;) {
    const uint32_t m = f.by_umsgid[k];
    const uint32_t parent = f.parent[m];
    if (parent != kNoMessage) {
      f.next_answer[m] = f.first_answer[parent];
      f.first_answer[parent] = m;
    } else if (f.follows != nullptr && f.follows[m] != kNoMessage) {
      // The leader has no parent, so its next_answer is free to start the
      // list of the messages that follow it.
      const uint32_t leader = f.follows[m];
      f.next_answer[m] = f.next_answer[leader];
      f.next_answer[leader] = m;
    }
  }
}

namespace {

// One thread being walked: the message reached and the one before it on
// the chain.
struct Walk {
  uint32_t before;
  uint32_t m;
};

inline bool IsThreadStart(const AnswerForest& f, uint32_t m) {
  return f.parent[m] == kNoMessage && (f.follows == nullptr || f.follows[m] == kNoMessage);
}

// Asks for what a step at message m reads and writes.
inline void PrefetchStep(const AnswerForest& f, const uint32_t* replyto, uint32_t m) {
  PrefetchForRead(&f.first_answer[m]);
  PrefetchForRead(&f.next_answer[m]);
  PrefetchForRead(&f.parent[m]);
  PrefetchForRead(&f.messages[m]);
  PrefetchForRead(&replyto[m]);
}

}  // namespace

uint32_t WalkChains(const AnswerForest& f, uint32_t* replyto, uint32_t* first_reply) {
  // Each thread is walked on its own, but kWalks of them at once, one step
  // of each in turn: a step needs the words of a message that may lie
  // anywhere in the arrays, asked for when the walk before reached it, and
  // the other walks' steps go on while they arrive. (One walk at a time
  // waited for each of those words: 35 ms of a second Reply run at a
  // million messages, eight at once 22 ms.) The threads share no message,
  // so the words written are the same.
  constexpr uint32_t kWalks = 8;
  Walk walks[kWalks];
  uint32_t active = 0;
  uint32_t next_start = 0;
  // The next thread start in message order, or kNoMessage.
  auto next_thread = [&]() {
    while (next_start < f.count && !IsThreadStart(f, next_start)) ++next_start;
    return next_start < f.count ? next_start++ : kNoMessage;
  };
  for (; active < kWalks; ++active) {
    const uint32_t start = next_thread();
    if (start == kNoMessage) break;
    walks[active] = {kNoMessage, start};
    PrefetchStep(f, replyto, start);
  }
  uint32_t walked = 0;
  while (active > 0) {
    for (uint32_t k = 0; k < active;) {
      Walk& walk = walks[k];
      const uint32_t m = walk.m;
      replyto[m] = walk.before == kNoMessage ? 0 : Umsgid(f, walk.before);
      if (walk.before != kNoMessage) first_reply[walk.before] = Umsgid(f, m);
      ++walked;
      // Depth first: the first answer, else the next answer of m or of the
      // nearest ancestor that has one.
      uint32_t after = f.first_answer[m];
      for (uint32_t up = m; after == kNoMessage && up != kNoMessage; up = f.parent[up]) after = f.next_answer[up];
      if (after == kNoMessage) {
        // The thread's chain ends at m; the walk takes the next thread.
        first_reply[m] = 0;
        after = next_thread();
        if (after == kNoMessage) {
          walks[k] = walks[--active];
          continue;
        }
        walk.before = kNoMessage;
      } else {
        walk.before = m;
      }
      walk.m = after;
      PrefetchStep(f, replyto, after);
      ++k;
    }
  }
  return walked;
}
