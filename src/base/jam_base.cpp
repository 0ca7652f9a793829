/*
 * Turns a Jam index and its mapped header file into a checked list of live messages, then reads
 * single messages from it. BeginJamRun loads the index into the back of the work block, packs its
 * records into words at the front, sorts them by header offset and drops the deleted ones while
 * checking the rest. The words it leaves lead to headers, and those to subfields, with bounds
 * tested against the view again at each step. Structural damage is reported through
 * ReportJamDamage, while a later bounds failure goes to ReportFault. CountJamUpdate comes last,
 * after the link words are written.
 */
#include "base/jam_base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/high_half_sort.h"
#include "base/scratch.h"
#include "base/squish_layout.h"
#include "log/log.h"
#include "platform/file.h"

namespace {

// Every work area is sized for at least this many messages, as the Squish
// linker head sizes its own.
constexpr uint64_t kMinWorkMessages = 500;

constexpr size_t kKludgePrefixLength = 7;  // "MSGID: " and "REPLY: "

// Written without offset + size, which could wrap. The first test keeps the subtraction from going
// below zero. In a view of 1100 bytes, offset 1024 with size 76 just fits and size 77 does not.
bool InView(const LinkRun* run, uint64_t offset, uint64_t size) {
  return offset <= run->view.length && size <= run->view.length - offset;
}

// "! Message base of %s is damaged" with a level-9 detail line made from
// format and its values.
void ReportJamDamage(const LinkRun* run, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A detail longer than 159 characters is cut. It is logged through "%s", so a percent sign in it
// is not taken for a format.
void ReportJamDamage(const LinkRun* run, const char* format, ...) {
  LogMessage(1, "! Message base of %s is damaged", run->area_tag);
  char detail[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  LogMessage(9, "%s", detail);
}

// Turns the index records into live messages at the front of the block
// (a record that names no header is deleted); false after reporting a
// message number out of range.
bool CollectIndexedMessages(const LinkRun* run, const uint8_t* records, uint64_t count, uint32_t base_number,
                            uint64_t* messages, uint32_t* indexed) {
  uint32_t n = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const uint8_t* record = records + kJamIndexRecordSize * k;
    const uint32_t header_offset = Load32LE(record + kJamIndexHdrOffsetOffset);
    // Deleted records are skipped before the number test, so one whose number would be out of
    // range does no harm. They still count in k, so later messages keep their numbers: with base
    // number 10 and record 1 deleted, record 2 is still 12.
    if (header_offset == kJamIndexDeleted) continue;
    // Summed in 64 bits so that a number past 32 bits is caught and does not wrap to a small valid
    // one. From base 0xFFFFFFFE, record 0 is the last number allowed and record 1 is rejected.
    const uint64_t number = static_cast<uint64_t>(base_number) + k;
    if (number == 0 || number > kJamLastNumber) {
      ReportJamDamage(run, "! Message number %llu of index record %llu out of range",
                      static_cast<unsigned long long>(number), static_cast<unsigned long long>(k));
      return false;
    }
    // The record is read before the word is written: a message word never
    // lands on a record not read yet (the records lie behind 16 bytes a
    // message).
    messages[n++] = PackJamMessage(header_offset, static_cast<uint32_t>(number));
  }
  *indexed = n;
  return true;
}

// Checks the headers of messages[0..count) (ascending header offset),
// drops those whose Attribute says deleted, and returns the number left in
// *live; false after reporting damage.
bool CheckHeaders(const LinkRun* run, uint64_t* messages, uint32_t count, uint64_t text_size, uint32_t* live) {
  const uint8_t* data = run->view.data;
  uint64_t live_end = kJamBaseHeaderSize;  // where the last live header's subfields end
  uint32_t live_number = 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = JamHeaderOffsetOf(messages[i]);
    const uint32_t number = JamNumberOf(messages[i]);
    // Sorting has made equal offsets neighbours, so a look at the previous word finds every shared
    // header. That word is still intact: kept never passes i, so the compaction below has not
    // overwritten it. The test precedes the deleted check, so two records leading to one deleted
    // header are damage too.
    if (i > 0 && JamHeaderOffsetOf(messages[i - 1]) == offset) {
      const uint32_t other = JamNumberOf(messages[i - 1]);
      ReportJamDamage(run, "! Header shared by messages with number=%u and %u at offset 0x%08X",
                      other < number ? other : number, other < number ? number : other, offset);
      return false;
    }
    // This must pass before any byte of the header is read. Only the fixed 76 bytes are covered
    // here; the subfields are tested once their length is known.
    if (offset < kJamBaseHeaderSize || !InView(run, offset, kJamMessageHeaderSize)) {
      ReportJamDamage(run, "! Header of message with number=%u at offset 0x%08X outside the file", number, offset);
      return false;
    }
    const uint8_t* header = data + offset;
    if (Load32LE(header) != kJamSignature || Load16LE(header + kJamRevisionOffset) != kJamRevision) {
      ReportJamDamage(run, "! Bad header for message with number=%u at offset 0x%08X", number, offset);
      return false;
    }
    // A deleted header leaves the loop here, so its number, lengths and text place are not judged,
    // and live_end does not move past it.
    if ((Load32LE(header + kJamAttributeOffset) & kJamAttributeDeleted) != 0) continue;
    const uint32_t stated = Load32LE(header + kJamMessageNumberOffset);
    if (stated != number) {
      ReportJamDamage(run, "! Header of message with number=%u at offset 0x%08X gives number %u", number, offset,
                      stated);
      return false;
    }
    // Added in 64 bits, as the stated length can be close to 2^32. A header at 1024 with 40 bytes
    // of subfields ends at 1140, and the next live header may start there but not before.
    const uint64_t end = static_cast<uint64_t>(offset) + kJamMessageHeaderSize + Load32LE(header + kJamSubfieldLenOffset);
    if (end > run->view.length) {
      ReportJamDamage(run, "! Subfields of message with number=%u at offset 0x%08X run past the file", number,
                      offset);
      return false;
    }
    // Cannot fire for the first live header, since offsets below 1024 were refused above;
    // live_number therefore names a real message whenever it is reported.
    if (offset < live_end) {
      ReportJamDamage(run, "! Headers of messages with number=%u and %u overlap at offset 0x%08X", live_number,
                      number, offset);
      return false;
    }
    const uint32_t text_length = Load32LE(header + kJamTxtLenOffset);
    // With no text the offset is not looked at. Otherwise the sum is made in 64 bits, and a text
    // may end exactly at text_size.
    if (text_length != 0 && static_cast<uint64_t>(Load32LE(header + kJamTxtOffsetOffset)) + text_length > text_size) {
      ReportJamDamage(run, "! Text of message with number=%u at offset 0x%08X runs past the text file", number,
                      offset);
      return false;
    }
    live_end = end;
    live_number = number;
    // Closes the gaps left by deleted messages in place and keeps the ascending order.
    messages[kept++] = messages[i];
  }
  *live = kept;
  return true;
}

}  // namespace

bool OpenJamHeaderFile(char* path, size_t stem_length, FileAccess access, MappedBase* header, ExtensionCase* found) {
  // The result is not needed: when neither spelling exists, path holds the upper-case name, and
  // the open below fails and reports it.
  ResolveBaseFile(path, stem_length, kJamHeaderExtension, ExtensionCase::kLower, found);
  return header->OpenWithRetry(path, access, true, FileLock::kFirstByte);
}

// ResolveBaseFile leaves a missing file's name in upper case, which already suits an upper-case
// header. Beside a .jhr, a missing .JDT is renamed .jdt here.
void ResolveJamFile(char* path, size_t stem_length, const char* extension, ExtensionCase header_case) {
  ExtensionCase found = header_case;
  if (ResolveBaseFile(path, stem_length, extension, header_case, &found) || header_case == ExtensionCase::kUpper) {
    return;
  }
  // Missing in both spellings: named (in the report of the failed open) as
  // the header file is spelt.
  for (size_t k = stem_length + 1; path[k] != '\0'; ++k) {
    if (path[k] >= 'A' && path[k] <= 'Z') path[k] = static_cast<char>(path[k] - 'A' + 'a');
  }
}

bool ReadJamTextSize(const char* path, uint64_t* size) {
  FileHandle text;
  if (!text.OpenWithRetry(path, FileAccess::kRead, true)) return false;
  if (!PlatformFileSize(text.handle(), size)) {
    LogMessage(1, "! Error reading file %s", path);
    return false;
  }
  return true;
}

// The index handle belongs to the caller because this function reads the view and so runs inside
// RunGuarded, where an object with a destructor must not be a local. Failure returns may leave it
// open.
HeadResult BeginJamRun(LinkRun* run, const char* index_path, FileHandle* index_file, uint64_t text_size,
                       uint32_t per_message_size, int32_t* changed, int32_t* total, uint8_t** work) {
  *changed = 0;
  *total = 0;
  // The size test comes first: it makes both the signature and the BaseMsgNum read below lie
  // inside the view.
  if (!InView(run, 0, kJamBaseHeaderSize) || Load32LE(run->view.data) != kJamSignature) {
    ReportJamDamage(run, "! Bad base header in a header file of %llu bytes",
                    static_cast<unsigned long long>(run->view.length));
    return HeadResult::kFailed;
  }
  const uint32_t base_number = Load32LE(run->view.data + kJamBaseMsgNumOffset);

  if (!index_file->OpenWithRetry(index_path, FileAccess::kRead, true)) return HeadResult::kFailed;
  uint64_t index_size = 0;
  if (!PlatformFileSize(index_file->handle(), &index_size)) {
    LogMessage(1, "! Error reading index file %s", index_path);
    return HeadResult::kFailed;
  }
  // Records are written whole; a part of one is not a record.
  const uint64_t count = index_size / kJamIndexRecordSize;
  // The upper limit keeps the number of live messages within the int32_t of *total.
  if (index_size % kJamIndexRecordSize != 0 || count > 0x7FFFFFFFu) {
    ReportJamDamage(run, "! Index file of %llu bytes", static_cast<unsigned long long>(index_size));
    return HeadResult::kFailed;
  }
  if (count == 0) {
    index_file->Close();
    return HeadResult::kEmpty;
  }
  const uint64_t slots = count < kMinWorkMessages ? kMinWorkMessages : count;
  uint8_t* block = ReserveScratch(slots * per_message_size);
  if (block == nullptr) return HeadResult::kFailed;
  // The records go at the far end of the space for count messages. With 1000 records and 24 bytes
  // a message they fill bytes 16000 to 24000, while the words grow from byte 0 to 8000 at most.
  // The sort then needs as much again behind the words, which the 24-byte minimum also covers.
  uint8_t* records = block + count * (per_message_size - kJamIndexRecordSize);
  const int64_t got = PlatformReadFully(index_file->handle(), records, index_size);
  // A short read counts as a failure, since the rest of the records would be stale scratch bytes.
  if (got < 0 || static_cast<uint64_t>(got) != index_size) {
    LogMessage(1, "! Error reading index file %s", index_path);
    return HeadResult::kFailed;
  }
  index_file->Close();

  uint64_t* messages = reinterpret_cast<uint64_t*>(block);
  uint32_t indexed = 0;
  if (!CollectIndexedMessages(run, records, count, base_number, messages, &indexed)) return HeadResult::kFailed;
  // Every record has been read: the space behind the messages is free.
  SortByHighHalf(messages, messages + indexed, indexed);
  uint32_t live = 0;
  // Needs the sorted order: both the shared-header and the overlap test compare a header only with
  // the one before it.
  if (!CheckHeaders(run, messages, indexed, text_size, &live)) return HeadResult::kFailed;
  *total = static_cast<int32_t>(live);
  *work = block;
  return live == 0 ? HeadResult::kEmpty : HeadResult::kReady;
}

// Covers the fixed 76 bytes only; the subfields need LocateJamSubfields.
uint8_t* LocateJamHeader(LinkRun* run, uint64_t message) {
  const uint32_t offset = JamHeaderOffsetOf(message);
  if (!InView(run, offset, kJamMessageHeaderSize)) {
    ReportFault(run);
    return nullptr;
  }
  return run->view.data + offset;
}

const uint8_t* LocateJamSubfields(LinkRun* run, const uint8_t* header, uint32_t* length) {
  const uint32_t subfield_length = Load32LE(header + kJamSubfieldLenOffset);
  const uint64_t offset = static_cast<uint64_t>(header - run->view.data) + kJamMessageHeaderSize;
  // A length of 0 passes and gives an empty region, even when the header ends exactly at the end
  // of the view.
  if (!InView(run, offset, subfield_length)) {
    ReportFault(run);
    return nullptr;
  }
  *length = subfield_length;
  return run->view.data + offset;
}

// The cursor moves only when a subfield is returned, so after kEnd or kBroken another call gives
// the same answer. With 20 bytes left, a data length of 12 uses them up and 13 is broken.
JamStep NextJamSubfield(JamSubfieldCursor* cursor, JamSubfield* out) {
  const uint64_t left = static_cast<uint64_t>(cursor->end - cursor->at);
  if (left == 0) return JamStep::kEnd;
  if (left < kJamSubfieldHeadSize) return JamStep::kBroken;
  const uint32_t length = Load32LE(cursor->at + 4);
  if (length > left - kJamSubfieldHeadSize) return JamStep::kBroken;
  out->lo_id = Load16LE(cursor->at);
  out->length = length;
  out->data = cursor->at + kJamSubfieldHeadSize;
  cursor->at = out->data + length;
  return JamStep::kSubfield;
}

// The pointers set in *fields lead into the mapped view, with no copy made and no terminator
// behind the values, so they hold only while the view stays mapped. After a false return *fields
// may be partly filled.
bool ReadJamLinkFields(LinkRun* run, const uint8_t* header, JamLinkFields* fields) {
  uint32_t length = 0;
  const uint8_t* region = LocateJamSubfields(run, header, &length);
  if (region == nullptr) return false;
  *fields = JamLinkFields();
  // The kludge forms count only where the subfield of their own is absent.
  JamLinkFields kludged;
  // The steps of NextJamSubfield, written out: this walk runs over every
  // subfield of every live message.
  const uint8_t* at = region;
  const uint8_t* const end = region + length;
  while (at != end) {
    const uint64_t left = static_cast<uint64_t>(end - at);
    // The length is read only when a whole subfield head is left; the 0 is a filler, as the next
    // test rejects that case anyway.
    const uint32_t data_length = left < kJamSubfieldHeadSize ? 0 : Load32LE(at + 4);
    if (left < kJamSubfieldHeadSize || data_length > left - kJamSubfieldHeadSize) {
      ReportJamDamage(run, "! Bad subfields for message with number=%u at offset 0x%08X",
                      Load32LE(header + kJamMessageNumberOffset), static_cast<uint32_t>(header - run->view.data));
      return false;
    }
    const uint16_t lo_id = Load16LE(at);
    const uint8_t* const data = at + kJamSubfieldHeadSize;
    at = data + data_length;
    switch (lo_id) {
      case kJamSubfieldMsgid:
        // A null pointer marks a value not seen yet, so the first subfield wins. An empty one
        // still has a non-null pointer: it counts as present and also keeps a kludge form from
        // being used.
        if (fields->msgid == nullptr) {
          fields->msgid = data;
          fields->msgid_length = data_length;
        }
        break;
      case kJamSubfieldReply:
        if (fields->reply == nullptr) {
          fields->reply = data;
          fields->reply_length = data_length;
        }
        break;
      case kJamSubfieldSubject:
        if (fields->subject == nullptr) {
          fields->subject = data;
          fields->subject_length = data_length;
        }
        break;
      case kJamSubfieldKludge:
        // A kludge form is looked at only while it could still count.
        if (data_length < kKludgePrefixLength) break;
        // Kept apart from fields because a real subfield may still follow and must win. "MSGID:
        // abc" has 10 bytes and leaves a value of 3.
        if (fields->msgid == nullptr && kludged.msgid == nullptr &&
            std::memcmp(data, "MSGID: ", kKludgePrefixLength) == 0) {
          kludged.msgid = data + kKludgePrefixLength;
          kludged.msgid_length = data_length - static_cast<uint32_t>(kKludgePrefixLength);
        } else if (fields->reply == nullptr && kludged.reply == nullptr &&
                   std::memcmp(data, "REPLY: ", kKludgePrefixLength) == 0) {
          kludged.reply = data + kKludgePrefixLength;
          kludged.reply_length = data_length - static_cast<uint32_t>(kKludgePrefixLength);
        }
        break;
      default:
        break;
    }
  }
  // Only now, with the whole region walked, is it certain that no subfield of its own exists. If
  // there was no kludge form either, the value stays null with length 0.
  if (fields->msgid == nullptr) {
    fields->msgid = kludged.msgid;
    fields->msgid_length = kludged.msgid_length;
  }
  if (fields->reply == nullptr) {
    fields->reply = kludged.reply;
    fields->reply_length = kludged.reply_length;
  }
  return true;
}

// Writes through the mapping, so the header file must have been opened for kUpdate and mapped
// writable.
bool CountJamUpdate(LinkRun* run) {
  if (!InView(run, kJamModCounterOffset, 4)) {
    ReportFault(run);
    return false;
  }
  uint8_t* counter = run->view.data + kJamModCounterOffset;
  Store32LE(counter, Load32LE(counter) + 1u);
  return true;
}
