// Linking by MSGID/REPLY keys: link types TimEd, Flat and Reply.
#pragma once

#include <cstdint>

#include "base/linker.h"

// Bytes of work area per message (see reply_chains.cpp for their uses).
constexpr uint32_t kReplyChainBytesPerMessage = 72;

// Links one area whose base is mapped in run->view (the linker body; called
// inside RunGuarded). link_type: 1 TimEd, 2 Flat, anything else Reply.
// Writes only link words whose values change. *changed counts rewritten
// messages, *total is message_count. False after a reported failure.
bool LinkReplyChains(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                     int32_t* changed, int32_t* total);
