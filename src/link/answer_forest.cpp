#include "link/answer_forest.h"

#include "link/linker_steps.h"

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

uint32_t WalkChains(const AnswerForest& f, uint32_t* replyto, uint32_t* first_reply) {
  uint32_t walked = 0;
  for (uint32_t start = 0; start < f.count; ++start) {
    if (f.parent[start] != kNoMessage || (f.follows != nullptr && f.follows[start] != kNoMessage)) continue;
    uint32_t before = kNoMessage;
    uint32_t m = start;
    while (m != kNoMessage) {
      replyto[m] = before == kNoMessage ? 0 : Umsgid(f, before);
      if (before != kNoMessage) first_reply[before] = Umsgid(f, m);
      // Depth first: the first answer, else the next answer of m or of the
      // nearest ancestor that has one.
      uint32_t after = f.first_answer[m];
      for (uint32_t up = m; after == kNoMessage && up != kNoMessage; up = f.parent[up]) after = f.next_answer[up];
      before = m;
      m = after;
      ++walked;
    }
    first_reply[before] = 0;
  }
  return walked;
}
