/*
 * Assembles the three files of a Jam base as strings in memory, then writes them out or reads link
 * words back. The builder runs twice over the messages: first in header order to lay down headers,
 * subfields and text, then in message order to write the index. The header offsets noted in the
 * first pass are what the second puts into the index records. Numbers go in little-endian through
 * the Put and Append helpers.
 */
#include "support/jam_writer.h"

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "support/squish_writer.h"

namespace {

// Base header and message header fields besides those the program reads,
// so that a written base also looks plausible to other Jam tools.
constexpr size_t kBaseDateCreatedOffset = 4;
constexpr size_t kBasePasswordCrcOffset = 16;
constexpr size_t kHeaderMsgidCrcOffset = 16;
constexpr size_t kHeaderReplyCrcOffset = 20;
constexpr size_t kHeaderDateWrittenOffset = 36;
constexpr size_t kHeaderDateProcessedOffset = 44;
constexpr size_t kHeaderPasswordCrcOffset = 68;
constexpr uint32_t kDate = 1798250531u;  // Dec 2026

// The string must already reach past the field: these helpers overwrite bytes and never grow it.
void Put32(std::string* s, size_t at, uint32_t v) { Store32LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v); }
void Put16(std::string* s, size_t at, uint16_t v) { Store16LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v); }

void Append32(std::string* s, uint32_t v) {
  s->append(4, '\0');
  Put32(s, s->size() - 4, v);
}

// The first subfield lo_id's data, or null.
const std::string* FirstSubfield(const JamTestMessage& m, uint16_t lo_id) {
  for (const JamTestSubfield& f : m.subfields) {
    if (f.lo_id == lo_id) return &f.data;
  }
  return nullptr;
}

// A missing subfield gives the same value as an empty one, since JamCrc returns its start value
// when its loop has no bytes to take.
uint32_t CrcOf(const std::string* data) { return data == nullptr ? 0xFFFFFFFFu : JamCrc(*data); }

}  // namespace

uint32_t JamCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    // Only ASCII capitals are folded ('A' 65 becomes 97); bytes above 127 enter the CRC unchanged.
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + 32);
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

JamTestMessage JamMessage(const std::string& msgid, const std::string& reply, const std::string& subject) {
  JamTestMessage m;
  m.subfields.push_back({kJamSubfieldSender, "Sender Name"});
  m.subfields.push_back({kJamSubfieldReceiver, "All"});
  m.subfields.push_back({kJamSubfieldSubject, subject});
  if (!msgid.empty()) m.subfields.push_back({kJamSubfieldMsgid, msgid});
  if (!reply.empty()) m.subfields.push_back({kJamSubfieldReply, reply});
  m.text = "Hello\r";
  return m;
}

BuiltJamBase BuildJamBase(const JamTestBase& base) {
  const size_t count = base.messages.size();
  BuiltJamBase built;
  // Sized up front because the header pass fills the entries in file order, not message order.
  built.header_offset.assign(count, 0);

  built.jhr.assign(kJamBaseHeaderSize, '\0');
  // The count of 4 is needed to take in the zero byte, which belongs to the signature.
  built.jhr.replace(0, 4, "JAM\0", 4);
  Put32(&built.jhr, kBaseDateCreatedOffset, kDate);
  Put32(&built.jhr, kJamModCounterOffset, base.mod_counter);
  uint32_t active = 0;
  for (const JamTestMessage& m : base.messages) active += m.deleted == JamDeletion::kNone ? 1u : 0u;
  Put32(&built.jhr, kJamActiveMsgsOffset, active);
  Put32(&built.jhr, kBasePasswordCrcOffset, 0xFFFFFFFFu);
  Put32(&built.jhr, kJamBaseMsgNumOffset, base.base_number);

  for (size_t k = 0; k < count; ++k) {
    // A header_order that is given must name each message once: it is read for count entries, and
    // a message left out would keep offset 0. With {1, 0}, the second message's header comes first
    // in the file, yet its number stays base_number + 1.
    const size_t n = base.header_order.empty() ? k : base.header_order[k];
    const JamTestMessage& m = base.messages[n];
    std::string subfields;
    for (const JamTestSubfield& f : m.subfields) {
      // Each subfield starts with 8 bytes: lo_id in the first two, two left zero, then the data
      // length in the last four.
      subfields.append(8, '\0');
      Put16(&subfields, subfields.size() - 8, f.lo_id);
      Put32(&subfields, subfields.size() - 4, static_cast<uint32_t>(f.data.size()));
      subfields += f.data;
    }
    std::string header(kJamMessageHeaderSize, '\0');
    header.replace(0, 4, "JAM\0", 4);
    Put16(&header, kJamRevisionOffset, kJamRevision);
    Put32(&header, kJamSubfieldLenOffset, static_cast<uint32_t>(subfields.size()));
    Put32(&header, kHeaderMsgidCrcOffset, CrcOf(FirstSubfield(m, kJamSubfieldMsgid)));
    Put32(&header, kHeaderReplyCrcOffset, CrcOf(FirstSubfield(m, kJamSubfieldReply)));
    Put32(&header, kJamReplyToOffset, m.reply_to);
    Put32(&header, kJamReply1stOffset, m.reply_1st);
    Put32(&header, kJamReplyNextOffset, m.reply_next);
    Put32(&header, kHeaderDateWrittenOffset, kDate);
    Put32(&header, kHeaderDateProcessedOffset, kDate);
    Put32(&header, kJamMessageNumberOffset, base.base_number + static_cast<uint32_t>(n));
    const bool deleted = m.deleted != JamDeletion::kNone;
    Put32(&header, kJamAttributeOffset, m.attribute | (deleted ? kJamAttributeDeleted : 0u));
    // Taken before this message's text is appended, so it is where that text will begin.
    Put32(&header, kJamTxtOffsetOffset, static_cast<uint32_t>(built.jdt.size()));
    // The text of an index-deleted message is still appended to the text file below; only its
    // length is hidden here, and later offsets count those bytes.
    Put32(&header, kJamTxtLenOffset, m.deleted == JamDeletion::kIndex ? 0u : static_cast<uint32_t>(m.text.size()));
    Put32(&header, kHeaderPasswordCrcOffset, 0xFFFFFFFFu);
    // Must be noted before the header is appended, while the size is still the header's start.
    built.header_offset[n] = built.jhr.size();
    built.jhr += header;
    built.jhr += subfields;
    built.jdt += m.text;
  }

  // Index records go in message order whatever the header order was, since a record's position
  // gives its message number.
  for (size_t n = 0; n < count; ++n) {
    const JamTestMessage& m = base.messages[n];
    const std::string* receiver = FirstSubfield(m, kJamSubfieldReceiver);
    switch (m.deleted) {
      case JamDeletion::kIndex:
        Append32(&built.jdx, kJamIndexDeleted);
        Append32(&built.jdx, kJamIndexDeleted);
        break;
      case JamDeletion::kAttribute:
        // Only the CRC word is blanked; the offset still leads to the header, unlike the index
        // deletion above.
        Append32(&built.jdx, 0xFFFFFFFFu);
        Append32(&built.jdx, static_cast<uint32_t>(built.header_offset[n]));
        break;
      case JamDeletion::kNone:
        Append32(&built.jdx, CrcOf(receiver));
        Append32(&built.jdx, static_cast<uint32_t>(built.header_offset[n]));
        break;
    }
  }
  return built;
}

// Writing stops at the first file that fails, and those written before it stay on disk.
bool WriteJamBase(const std::string& stem, const BuiltJamBase& built, bool upper_case) {
  return WriteFileBytes(stem + (upper_case ? ".JHR" : ".jhr"), built.jhr) &&
         WriteFileBytes(stem + (upper_case ? ".JDX" : ".jdx"), built.jdx) &&
         WriteFileBytes(stem + (upper_case ? ".JDT" : ".jdt"), built.jdt);
}

JamLinks ReadJamLinks(const std::string& jhr, uint64_t header_offset) {
  JamLinks links;
  // The offset is compared first because the unsigned subtraction would wrap for one past the end.
  // A header that does not fit whole gives three zero links.
  if (header_offset > jhr.size() || jhr.size() - header_offset < kJamMessageHeaderSize) return links;
  const uint8_t* header = reinterpret_cast<const uint8_t*>(jhr.data()) + header_offset;
  links.reply_to = Load32LE(header + kJamReplyToOffset);
  links.reply_1st = Load32LE(header + kJamReply1stOffset);
  links.reply_next = Load32LE(header + kJamReplyNextOffset);
  return links;
}
