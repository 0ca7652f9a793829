// A Jam base as the program reads it: the header file opened with the lock
// every Jam tool takes and mapped, the text file's size, the index read,
// and every header that an index record leads to checked before anything
// else is read from it. Then the live messages one by one: their numbers,
// headers and subfields.
//
// Deleted messages take no part: an index record of 0xFFFFFFFF in its
// HdrOffset (the tosser's kill sets both words), or a header whose
// Attribute has the deleted bit (an editor's delete, which sets ToCRC to
// 0xFFFFFFFF and keeps HdrOffset). A deleted message's header is read for
// its Attribute at most, and never written.
//
// Like the Squish linker head, everything that reads the mapped view runs
// inside RunGuarded (base/linker.h): keep objects with destructors out of
// its frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base_files.h"
#include "base/base_kind.h"
#include "base/jam_layout.h"
#include "base/linker.h"
#include "base/mapped_base.h"
#include "common/file_handle.h"

constexpr const char* kJamTextExtension = ".JDT";

// A live message is one 64-bit word: its header offset in the high half
// (so that ordering the words is ordering the headers by their place in
// the file) and its message number in the low half.
inline uint64_t PackJamMessage(uint32_t header_offset, uint32_t number) {
  return static_cast<uint64_t>(header_offset) << 32 | number;
}
inline uint32_t JamHeaderOffsetOf(uint64_t message) { return static_cast<uint32_t>(message >> 32); }
inline uint32_t JamNumberOf(uint64_t message) { return static_cast<uint32_t>(message); }

// Message numbers run from 1 to this one: 0 means "no link" in the link
// words, and 0xFFFFFFFF stays free as a mark.
constexpr uint32_t kJamLastNumber = 0xFFFFFFFEu;

// Opens the header file of the Jam base at the stem path[0..stem_length)
// (path has room for stem_length + 5 bytes; ".jhr" preferred, ".JHR" where
// names are case-sensitive and only that one exists) into header, with the
// lock on its first byte (exclusive for kUpdate, shared for kRead; on
// Windows the share mode of every base file), tried as OpenWithRetry does:
// "! Cannot open file %s (%u)", 32 when the lock stayed taken. The caller
// maps it (MapWhole, or MapWholeReadOnly for kRead) and keeps it open, and
// so locked, until it is done with the base. On return path holds the
// header file's name and *found the case of its extension. False after a
// reported failure.
bool OpenJamHeaderFile(char* path, size_t stem_length, FileAccess access, MappedBase* header, ExtensionCase* found);

// Resolves the base file of the given extension (kJamIndexExtension or
// kJamTextExtension) beside the header file, preferring the header file's
// case (also for the name of a file missing in both); path as for
// OpenJamHeaderFile, holding that file's name on return.
void ResolveJamFile(char* path, size_t stem_length, const char* extension, ExtensionCase header_case);

// Opens the text file at path for reading only long enough to take its
// size into *size. False after reporting "! Cannot open file %s (%u)" or
// "! Error reading file %s".
bool ReadJamTextSize(const char* path, uint64_t* size);

// The Jam linker head, the counterpart of BeginLinkerRun. Sets *changed to
// 0 and checks the base header. Opens the index at index_path into
// index_file (as BeginLinkerRun opens a Squish index), reads all of its R
// records into a block of max(R, 500) x per_message_size bytes of the
// ScratchBuffer (per_message_size >= 24), closes it, and checks every
// header an index record leads to. Leaves the live messages in
// (*work)[0..*total) as 64-bit words (PackJamMessage), ascending by header
// offset; the rest of the block is free. *total is the number of live
// messages; kEmpty when there is none.
//
// Damage, reported as "! Message base of %s is damaged" with a level-9
// detail, and nothing read further: a base header that is too short or has
// no signature; an index whose size is no multiple of 8 or whose message
// numbers (BaseMsgNum + record) leave 1..kJamLastNumber; a header that lies
// in the base header, runs past the file, has no signature or a revision other than 1,
// carries another MessageNumber than its index record, declares subfields
// past the file or a text past text_size (the text file's size); two
// records that lead to one header; two live headers that overlap. A
// failure to open or read the index is reported as for Squish.
HeadResult BeginJamRun(LinkRun* run, const char* index_path, FileHandle* index_file, uint64_t text_size,
                       uint32_t per_message_size, int32_t* changed, int32_t* total, uint8_t** work);

// The header of a live message from BeginJamRun, checked to lie inside the
// view; null after reporting the fault of the run's phase.
uint8_t* LocateJamHeader(LinkRun* run, uint64_t message);

// The subfield region behind a header from LocateJamHeader, its length in
// *length; null after reporting the fault of the run's phase when it runs
// past the view.
const uint8_t* LocateJamSubfields(LinkRun* run, const uint8_t* header, uint32_t* length);

// One subfield: its LoID and its data.
struct JamSubfield {
  uint16_t lo_id = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

// Steps through a subfield region [at, end) in order.
struct JamSubfieldCursor {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
};

enum class JamStep {
  kSubfield,  // *out holds the next subfield
  kEnd,       // the region ends here
  kBroken,    // a subfield's head or data runs past the region
};

JamStep NextJamSubfield(JamSubfieldCursor* cursor, JamSubfield* out);

// What the linkers read from a message's subfields: the MSGID value (the
// data of the first subfield 4, else of the first FTSKLUDGE subfield that
// begins "MSGID: ", behind those 7 bytes), the REPLY value (5, "REPLY: "
// likewise) and the subject (the first subfield 6). A value that is absent
// has null data.
struct JamLinkFields {
  const uint8_t* msgid = nullptr;
  uint32_t msgid_length = 0;
  const uint8_t* reply = nullptr;
  uint32_t reply_length = 0;
  const uint8_t* subject = nullptr;
  uint32_t subject_length = 0;
};

// Walks all subfields behind a header from LocateJamHeader into *fields.
// False after a report: the fault of the run's phase (the region runs past
// the view), or damage ("! Message base of %s is damaged", the level-9
// detail naming the message) when a subfield runs past the region.
bool ReadJamLinkFields(LinkRun* run, const uint8_t* header, JamLinkFields* fields);

// Adds one to the base header's ModCounter (modulo 2^32), storing those 4
// bytes only. In the updating phase, after the link words; false after
// reporting the fault.
bool CountJamUpdate(LinkRun* run);
