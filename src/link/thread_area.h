// One area's messages as their headers hold them, read for showing and
// checking the threads: the link words, who wrote each message, when, its
// subject and, when asked for, its MSGID and REPLY keys. Reading never
// writes to the base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/linker.h"
#include "base/squish_layout.h"
#include "common/file_handle.h"
#include "link/kludge_scanner.h"

// When a message was written; month 0 when the header holds no date.
struct MessageDate {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
};

// One message. In a Jam base the umsgid is the message number, and the
// three link words stand in replyto (ReplyTo), replies[0] (Reply1st) and
// replies[1] (ReplyNext); the other slots are 0.
struct ThreadMessage {
  uint32_t umsgid;  // from the index, as the linkers take it
  int32_t frame_offset;  // Squish: where its frame starts (Jam: 0)
  uint32_t replyto;
  uint32_t replies[kReplySlots];
  MessageDate date;
  char from[kFromSize + 1];        // zero-terminated
  char subject[kSubjectSize + 1];  // zero-terminated
  LinkKey msgid;                   // both keys empty unless read with keys
  LinkKey reply;
  uint8_t charset;                 // what its CHRS kludge names (message_charset.h)
};

// The messages of one area. Owns its arrays.
struct ThreadArea {
  ThreadArea() = default;
  ~ThreadArea();
  ThreadArea(const ThreadArea&) = delete;
  ThreadArea& operator=(const ThreadArea&) = delete;

  ThreadMessage* messages = nullptr;  // in frame order (as the file holds them)
  uint32_t count = 0;
  // Message numbers (into messages) in ascending umsgid order.
  uint32_t* by_umsgid = nullptr;
  bool jam = false;  // read from a Jam base: its words are ReplyTo, Reply1st, ReplyNext
};

// The link words a base of the area's format keeps: Squish replyto and
// nine replies slots, Jam ReplyTo, Reply1st and ReplyNext.
inline int LinkWordCount(const ThreadArea& area) { return area.jam ? 3 : 1 + kReplySlots; }

// The name of link word `word` (0: replyto, k + 1: replies[k]) as the
// area's format calls it: "replyto", "replies[3]"; "ReplyTo", "Reply1st",
// "ReplyNext". buffer (16 bytes) holds it where it is made.
const char* LinkWordName(bool jam, int word, char* buffer, size_t size);

// Gives *area (empty) its arrays for count messages (count >= 1). False
// after reporting "! Not enough memory"; what was allocated stays owned by
// *area.
bool AllocateThreadArea(uint32_t count, ThreadArea* area);

// Reads every message of the base mapped in run->view into *area, which
// must be empty, with the linkers' steps: the linker head (index at
// index_path into index_file; its umsgids unique and non-zero), then each
// header in file order (its frame checked, no frame named twice) and its
// control information: the charset its CHRS kludge names and, with
// with_keys, its keys through ScanKludges with area_hash. The linker body
// of a viewer: call it inside RunGuarded. Failures (damage, a short index,
// no memory) are reported here and return false; what was read so far
// stays owned by *area. REQUIRES: BuildKludgeTable() was called when
// with_keys is set.
bool ReadThreadArea(LinkRun* run, const char* index_path, FileHandle* index_file, bool with_keys,
                    uint32_t area_hash, ThreadArea* area);

// The message number (into area.messages) of the message that carries
// umsgid, or -1 when none does (also for umsgid 0, which names no message).
int64_t FindMessage(const ThreadArea& area, uint32_t umsgid);

// The message (into area.messages) that a link word of the message with
// umsgid self names, when it names another message of the area; -1 for 0,
// for self and for a value that is no umsgid of the area.
int64_t NamedMessage(const ThreadArea& area, uint32_t self, uint32_t value);

// The date of a header's binary stamp, or, when that is empty, of its date
// text. False, with *date left as no date, when neither holds one.
bool ReadMessageDate(const uint8_t* header, MessageDate* date);
