// Threads: which message answers which, turned into the trees and chains
// that the reply-chain link types write. Knows nothing of keys or of the
// base; messages are numbers 0..count-1 with their umsgids.
//
//   BreakCycles       no message is its own ancestor any more;
//   ListAnswers       every message's answers in ascending umsgid;
//   WalkChains        each thread as one chain in depth-first order.
//
// A tree writer breaks the cycles first. A chain writer may walk first:
// when every message was reached there was no cycle to break.
#pragma once

#include <cstdint>

struct AnswerForest {
  uint32_t count = 0;
  const uint64_t* messages = nullptr;   // packed messages, for their umsgids
  const uint32_t* by_umsgid = nullptr;  // message numbers in ascending umsgid
  // parent[m]: the message m answers, or kNoMessage. Filled by the caller.
  uint32_t* parent = nullptr;
  // follows[m] (Reply only, else null): for an answer to a missing message,
  // the answer to the same missing message of lowest umsgid, when that is
  // another message; such a message is threaded behind that one's answers,
  // as its next sibling would be. Else kNoMessage. Filled by the caller.
  const uint32_t* follows = nullptr;
  // Filled by ListAnswers: m's first answer (lowest umsgid) and the answer
  // to m's parent after m (or, for a message that others follow, the first
  // of those).
  uint32_t* first_answer = nullptr;
  uint32_t* next_answer = nullptr;
  uint32_t* mark = nullptr;  // work space of BreakCycles, one word a message
};

// A message whose chain of parents runs into a cycle (a message that
// answers itself, or messages that answer each other in a ring) could be
// reached from no thread start. Each cycle is broken at its message of
// lowest umsgid, whose parent becomes kNoMessage; everything below it keeps
// its parent. The same cycles are found by every run.
void BreakCycles(AnswerForest* forest);

// Fills first_answer and next_answer from parent and follows.
void ListAnswers(AnswerForest* forest);

// Walks every thread from its start (a message without parent that follows
// no other) in depth-first pre-order: a message, then each of its answers
// with everything below it, then the messages that follow it. Each thread
// becomes one chain, written as link words: replyto[m] is the umsgid of the
// message before m on its chain, first_reply[m] that of the message after
// it (0 at either end). Returns the number of messages walked: all of
// them unless some hang on a cycle, which no walk reaches (those keep
// whatever their words held).
uint32_t WalkChains(const AnswerForest& forest, uint32_t* replyto, uint32_t* first_reply);
