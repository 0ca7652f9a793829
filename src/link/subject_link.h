// Linking by subject keys: link type Subj.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "link/jam_steps.h"

// Bytes of work area per message with the current SubjectKeyLimit (see
// subject_link.cpp for their uses).
uint32_t SubjectBytesPerMessage();

// Links one area whose base is mapped in run->view (the linker body; called
// inside RunGuarded). Chains messages with equal subject keys in ascending
// umsgid order, writing only replyto and replies[0] where they change.
bool LinkSubjects(LinkRun* run, const char* index_path, FileHandle* index_file, int32_t* changed,
                  int32_t* total);

// The same for a Jam base whose header file is mapped in run->view (the
// index and the text file's size in files), writing ReplyTo and Reply1st
// as the previous and next message of the chain and ReplyNext 0. *total is
// the number of live messages.
bool LinkJamSubjects(LinkRun* run, const JamRunFiles& files, int32_t* changed, int32_t* total);
