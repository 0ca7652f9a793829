// Checks the link words of one area as they stand, for a sysop who wants to
// know whether the links are sound (after Tervolan, or after some other
// program wrote them).
#pragma once

#include <cstdint>

#include "link/thread_area.h"

// Receives one finding as text, without a line end.
using FindingSink = void (*)(void* context, const char* text);

// Checks the words that link_type writes (TimEd, Flat, Reply: replyto and
// all nine replies; Subj: replyto and replies[0]) and hands every finding
// to sink, in this order:
//   - per message, in ascending umsgid order: a word that names the message
//     itself; a word that is neither 0 nor an umsgid of the area; in a
//     chain (Flat, Reply, Subj), replyto and replies[0] that do not agree
//     with the neighbour they name; in a tree (TimEd), an answer that its
//     parent does not list although one of the parent's nine slots is free,
//     and a replies slot naming a message that answers another;
//   - every loop met when following replyto, once, from its lowest umsgid.
// *findings receives their number. False (reported) when memory for the
// loop search ran out; the findings before that were handed on.
bool CheckThreadLinks(const ThreadArea& area, int32_t link_type, FindingSink sink, void* context,
                      uint64_t* findings);
