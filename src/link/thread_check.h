// Checks the link words of one area as they stand, for a sysop who wants to
// know whether the links are sound (after Tervolan, or after some other
// program wrote them).
#pragma once

#include <cstdint>

#include "link/thread_area.h"

// Receives one finding as text, without a line end.
using FindingSink = void (*)(void* context, const char* text);

// Checks the words that link_type writes (TimEd, Flat, Reply: replyto and
// all nine replies; Subj: replyto and replies[0]; in a Jam area ReplyTo,
// Reply1st and ReplyNext for every type) and hands every finding to sink,
// in this order:
//   - in a Jam tree (TimEd), every answer list (Reply1st, then ReplyNext)
//     that comes back to a message it has passed, in ascending umsgid order
//     of the parents;
//   - per message, in ascending umsgid order: a word that names the message
//     itself; a word that is neither 0 nor an umsgid of the area (Jam: the
//     number of a live message); in a chain (Flat, Reply, Subj), replyto
//     and replies[0] (Jam: ReplyTo and Reply1st) that do not agree with the
//     neighbour they name; in a Squish tree, an answer that its parent does
//     not list although one of the parent's nine slots is free, and a
//     replies slot naming a message that answers another; in a Jam tree, an
//     answer that its parent's list does not reach (or reaches only through
//     another parent's list), a Reply1st naming a message that answers
//     another, and a ReplyNext naming one that answers another message
//     than this one does, or standing in a message that answers none;
//   - every loop met when following replyto, once, from its lowest umsgid.
// *findings receives their number. False (reported) when memory for the
// loop search ran out; the findings before that were handed on.
bool CheckThreadLinks(const ThreadArea& area, int32_t link_type, FindingSink sink, void* context,
                      uint64_t* findings);
