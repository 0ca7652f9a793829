// The linker steps over the headers of a Jam base: the twin of the frame
// access in linker_steps.h, and what the linkers read from a message (its
// MSGID and REPLY keys, its subject key, its three link words). The
// messages come from BeginJamRun (base/jam_base.h), checked and in header
// order: a message is its header offset and its number (PackJamMessage),
// and the number takes the umsgid's place in every step.
#pragma once

#include <cstdint>

#include "base/jam_base.h"
#include "base/linker.h"
#include "link/kludge_scanner.h"
#include "link/linker_steps.h"

static_assert(kJamReply1stOffset == kJamReplyToOffset + 4 && kJamReplyNextOffset == kJamReplyToOffset + 8,
              "the three link words lie one behind the other");

// What a Jam linker run needs besides the mapped header file.
struct JamRunFiles {
  const char* index_path = nullptr;  // the .jdx, opened into index_file
  FileHandle* index_file = nullptr;
  uint64_t text_size = 0;  // of the .jdt
};

// Hints that the given parts (FrameParts: kFrameHeader and kFrameLinkWords
// are the header, kFrameControl and kFrameSubject its first subfields) of
// message's header will be read soon. Never faults.
void PrefetchJamHeader(const LinkRun* run, uint64_t message, uint32_t parts);

// The header access of the steps in linker_steps.h for Jam headers: the
// link words ReplyTo, Reply1st, ReplyNext are words 0, 1 and 2.
struct JamFrames {
  static constexpr uint64_t kLinkWordsOffset = kJamReplyToOffset;
  static uint8_t* Locate(LinkRun* run, uint64_t message) { return LocateJamHeader(run, message); }
  static void Prefetch(const LinkRun* run, uint64_t message, uint32_t parts) { PrefetchJamHeader(run, message, parts); }
};

// Visits every message of messages[0..count) (from BeginJamRun) front to
// back: visit(i, header), headers a few messages ahead prefetched. False at
// the first failure (reported).
template <class Visit>
bool ForEachJamHeader(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
  return ForSelectedFrames<JamFrames>(run, messages, count, parts, [](uint32_t) { return true; }, visit);
}

// The MSGID and REPLY keys of the message whose header is given, read from
// its subfields as ScanKludges reads control lines (see ReadJamLinkFields
// for where the values come from); an absent value gives an empty key.
// False after a reported failure.
bool ReadJamKeys(LinkRun* run, const uint8_t* header, uint32_t area_hash, LinkKey* msgid, LinkKey* reply);

// The subject key of the message whose header is given (MakeSubjectKey of
// the first 72 bytes of its subject subfield, as of a Squish subject field
// that holds them) into key; its length in *length. False after a reported
// failure.
bool ReadJamSubjectKey(LinkRun* run, const uint8_t* header, uint8_t* key, int* length);
