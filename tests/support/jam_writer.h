// Lays out Jam bases byte by byte for tests and generators: messages with
// any subfields, deleted in either way, headers in any file order, and
// damage on demand (the caller edits the returned bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JamTestSubfield {
  uint16_t lo_id = 0;
  std::string data;
};

// How a message was deleted, if it was.
enum class JamDeletion {
  kNone,
  kIndex,      // the tosser's kill: the index record 0xFFFFFFFF in both words,
               // the header kept with the deleted bit and TxtLen 0
  kAttribute,  // an editor's delete: ToCRC 0xFFFFFFFF, HdrOffset kept, the
               // deleted bit in Attribute
};

struct JamTestMessage {
  std::vector<JamTestSubfield> subfields;  // in their order
  std::string text;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t attribute = 0x01000000u;  // echomail
  JamDeletion deleted = JamDeletion::kNone;
};

struct JamTestBase {
  // Index order: record k is message number base_number + k.
  std::vector<JamTestMessage> messages;
  uint32_t base_number = 1;
  uint32_t mod_counter = 1;
  // File order of the headers: header_order[k] is the message (index into
  // messages) of the k-th header in the .jhr. Empty: the order of messages.
  std::vector<size_t> header_order;
};

struct BuiltJamBase {
  std::string jhr;  // header file
  std::string jdx;  // index file
  std::string jdt;  // text file
  std::vector<uint64_t> header_offset;  // per message
};

// A message of sender, receiver, subject (6), MSGID (4) and REPLY (5)
// subfields, in that order, with a short text; an empty msgid or reply
// leaves its subfield out.
JamTestMessage JamMessage(const std::string& msgid, const std::string& reply, const std::string& subject);

// The CRC that Jam keeps of names and ids: CRC-32 of the lower-cased bytes,
// started at 0xFFFFFFFF and not inverted at the end.
uint32_t JamCrc(const std::string& text);

// Builds the three files in memory: ActiveMsgs counts the messages not
// deleted, MSGIDcrc and REPLYcrc are those of the first subfields 4 and 5
// (0xFFFFFFFF without), ToCRC that of the receiver (subfield 3).
BuiltJamBase BuildJamBase(const JamTestBase& base);

// Writes stem + ".jhr", ".jdx", ".jdt" (the extensions given in lower case;
// upper_case writes ".JHR" and so on); false on an I/O error.
bool WriteJamBase(const std::string& stem, const BuiltJamBase& built, bool upper_case = false);

// The three link words of the header at header_offset of a header file's
// bytes: ReplyTo, Reply1st, ReplyNext.
struct JamLinks {
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  bool operator==(const JamLinks& o) const {
    return reply_to == o.reply_to && reply_1st == o.reply_1st && reply_next == o.reply_next;
  }
};
JamLinks ReadJamLinks(const std::string& jhr, uint64_t header_offset);
