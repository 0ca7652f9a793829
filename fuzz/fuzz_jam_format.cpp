/*
 * Judges a Jam base in two passes and, separately, unpacks the subfields of one header. The first
 * pass turns index records into a map from header offset to message number; the second visits
 * those headers in ascending offset, so an overlap shows by comparing with the end of the previous
 * live header alone. Once the passes run, a fault sets damaged without stopping them, so live can
 * hold entries of a damaged base. ReadJamFieldsAsFormat knows no file size: its caller must know
 * that the header's whole subfield region is readable.
 */
#include "fuzz_jam_format.h"

#include <map>

#include "base/jam_base.h"

namespace {

// Subtracts only once offset <= size holds, so nothing can wrap: size 100, offset 90, length 20
// asks 20 <= 10 and fails.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

JamFormatReading ReadJamAsFormat(const uint8_t* jhr, uint64_t size, const uint8_t* index, uint64_t index_size,
                                 uint64_t text_size) {
  JamFormatReading e;
  if (size < kJamBaseHeaderSize || Load32LE(jhr) != kJamSignature) {
    e.damaged = true;
    return e;
  }
  if (index_size % kJamIndexRecordSize != 0) {
    e.damaged = true;
    return e;
  }
  const uint64_t base_number = Load32LE(jhr + kJamBaseMsgNumOffset);
  const uint64_t count = index_size / kJamIndexRecordSize;
  std::map<uint32_t, uint32_t> by_offset;  // header offset -> number
  for (uint64_t k = 0; k < count; ++k) {
    const uint32_t offset = Load32LE(index + k * kJamIndexRecordSize + kJamIndexHdrOffsetOffset);
    // A skipped record still uses up its number: with base number 1 and record 1 deleted, records
    // 0 and 2 are messages 1 and 3.
    if (offset == kJamIndexDeleted) continue;
    const uint64_t number = base_number + k;
    if (number == 0 || number > kJamLastNumber) e.damaged = true;
    if (!by_offset.emplace(offset, static_cast<uint32_t>(number)).second) e.damaged = true;
  }
  uint64_t live_end = 0;
  for (const auto& [offset, number] : by_offset) {
    if (offset < kJamBaseHeaderSize || !Inside(offset, kJamMessageHeaderSize, size)) {
      e.damaged = true;
      continue;
    }
    const uint8_t* h = jhr + offset;
    if (Load32LE(h) != kJamSignature || Load16LE(h + kJamRevisionOffset) != kJamRevision) e.damaged = true;
    // A deleted header must still carry signature and revision, but its number, lengths and extent
    // go unchecked and live_end stays put.
    if ((Load32LE(h + kJamAttributeOffset) & kJamAttributeDeleted) != 0) continue;
    if (Load32LE(h + kJamMessageNumberOffset) != number) e.damaged = true;
    const uint64_t end = offset + kJamMessageHeaderSize + Load32LE(h + kJamSubfieldLenOffset);
    if (end > size) e.damaged = true;
    const uint64_t text_length = Load32LE(h + kJamTxtLenOffset);
    if (text_length != 0 && Load32LE(h + kJamTxtOffsetOffset) + text_length > text_size) e.damaged = true;
    if (offset < live_end) e.damaged = true;
    live_end = end;
    e.live.push_back(PackJamMessage(offset, number));
  }
  e.empty = !e.damaged && e.live.empty();
  return e;
}

JamFormatFields ReadJamFieldsAsFormat(const uint8_t* h) {
  JamFormatFields f;
  const uint8_t* p = h + kJamMessageHeaderSize;
  const uint8_t* end = p + Load32LE(h + kJamSubfieldLenOffset);
  std::string kludge_msgid, kludge_reply;
  bool has_kludge_msgid = false, has_kludge_reply = false;
  // Meeting end exactly is the only clean finish; the two length checks keep p from ever stepping
  // over it.
  while (p != end) {
    if (end - p < static_cast<ptrdiff_t>(kJamSubfieldHeadSize)) {
      f.broken = true;
      return f;
    }
    const uint16_t id = Load16LE(p);
    const uint64_t length = Load32LE(p + 4);
    const uint8_t* data = p + kJamSubfieldHeadSize;
    if (length > static_cast<uint64_t>(end - data)) {
      f.broken = true;
      return f;
    }
    const std::string value(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    if (id == kJamSubfieldMsgid && !f.has_msgid) f.msgid = value, f.has_msgid = true;
    if (id == kJamSubfieldReply && !f.has_reply) f.reply = value, f.has_reply = true;
    if (id == kJamSubfieldSubject && !f.has_subject) f.subject = value, f.has_subject = true;
    if (id == kJamSubfieldKludge && value.size() >= 7) {
      if (!has_kludge_msgid && value.compare(0, 7, "MSGID: ") == 0) {
        kludge_msgid = value.substr(7), has_kludge_msgid = true;
      } else if (!has_kludge_reply && value.compare(0, 7, "REPLY: ") == 0) {
        kludge_reply = value.substr(7), has_kludge_reply = true;
      }
    }
    p = data + length;
  }
  // Kludge values wait until the walk is over, because a subfield of the proper type may follow
  // them and takes precedence.
  if (!f.has_msgid && has_kludge_msgid) f.msgid = kludge_msgid, f.has_msgid = true;
  if (!f.has_reply && has_kludge_reply) f.reply = kludge_reply, f.has_reply = true;
  return f;
}
