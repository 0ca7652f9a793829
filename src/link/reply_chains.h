// Linking by MSGID/REPLY keys: link types TimEd, Flat and Reply.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "link/jam_steps.h"

// Bytes of work area per message (see reply_chains.cpp for their uses).
constexpr uint32_t kReplyChainBytesPerMessage = 72;

// Links one area whose base is mapped in run->view (the linker body; called
// inside RunGuarded). link_type: 1 TimEd, 2 Flat, anything else Reply.
// Writes only link words whose values change. *changed counts rewritten
// messages, *total is message_count. False after a reported failure.
bool LinkReplyChains(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                     int32_t* changed, int32_t* total);

// The same for a Jam base whose header file is mapped in run->view: the
// index and the text file's size in files. TimEd writes ReplyTo (the
// parent), Reply1st (the first answer) and ReplyNext (the next answer to
// the same parent); Flat and Reply write ReplyTo and Reply1st as the
// previous and next message of the chain, and ReplyNext 0. *total is the
// number of live messages.
bool LinkJamReplyChains(int32_t link_type, LinkRun* run, const JamRunFiles& files, int32_t* changed,
                        int32_t* total);
