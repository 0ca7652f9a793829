/*
 * Streams a Jam base to disk in one pass. Headers and texts are written as messages arrive, while
 * the index collects in memory, because numbers may come in any order. Open has to succeed first,
 * then AddMessage runs for each number, then Finish writes the index and base header. An I/O or
 * size failure sets failed_, which blocks further writes until the next Open.
 */
#include "jam_stream_writer.h"

#include <cstring>

#include "base/jam_layout.h"
#include "base/squish_layout.h"

namespace {

// Header fields the writer fills in besides the ones the program reads.
constexpr uint64_t kBaseDateCreatedAt = 4;
constexpr uint64_t kBasePasswordCrcAt = 16;
// From here to kPasswordCrcAt the offsets count from the start of a message header, not the base
// header, so two constants can both be 16.
constexpr uint64_t kTimesReadAt = 12;
constexpr uint64_t kMsgidCrcAt = 16;
constexpr uint64_t kReplyCrcAt = 20;
constexpr uint64_t kDateWrittenAt = 36;
constexpr uint64_t kDateProcessedAt = 44;
constexpr uint64_t kTxtOffsetAt = 60;
constexpr uint64_t kPasswordCrcAt = 68;
constexpr uint64_t kJamFileLimit = 0xFFFFFFFFull;

// Each entry is its byte after eight shift steps. For 128, seven shifts give 1, and the eighth
// leaves 0xEDB88320.
struct CrcTable {
  uint32_t entry[256];
  CrcTable() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[b] = c;
    }
  }
};

const CrcTable& Crcs() {
  static const CrcTable table;
  return table;
}

}  // namespace

uint32_t JamStreamCrc(std::string_view bytes) {
  const CrcTable& t = Crcs();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    // Folds only ASCII letters; bytes above 127 enter the CRC unchanged, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    crc = t.entry[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

JamStreamWriter::~JamStreamWriter() { CloseFiles(); }

// Nulling each pointer makes repeated calls harmless. Results of fclose are dropped, so Finish
// flushes beforehand to catch late write errors.
void JamStreamWriter::CloseFiles() {
  for (std::FILE** f : {&jhr_, &jdt_, &jdx_}) {
    if (*f != nullptr) std::fclose(*f);
    *f = nullptr;
  }
}

bool JamStreamWriter::Put(std::FILE* file, const void* bytes, size_t length) {
  if (failed_) return false;
  // A zero length skips fwrite, since an empty text may have a null data pointer.
  if (length != 0 && std::fwrite(bytes, 1, length, file) != length) failed_ = true;
  return !failed_;
}

bool JamStreamWriter::Open(const std::string& path, uint32_t message_count, uint32_t base_number) {
  CloseFiles();
  // The 0xFF fill is already the record of a kIndex deletion, so AddMessage leaves such slots
  // alone.
  index_.assign(static_cast<size_t>(message_count) * kJamIndexRecordSize, 0xFF);
  added_.assign(message_count, false);
  base_number_ = base_number;
  active_ = 0;
  failed_ = false;
  jhr_ = std::fopen((path + ".jhr").c_str(), "wb");
  jdt_ = std::fopen((path + ".jdt").c_str(), "wb");
  jdx_ = std::fopen((path + ".jdx").c_str(), "wb");
  if (jhr_ == nullptr || jdt_ == nullptr || jdx_ == nullptr) {
    CloseFiles();
    return false;
  }
  // setvbuf must come before any other operation on the stream, hence before the placeholder
  // header is written.
  std::setvbuf(jhr_, nullptr, _IOFBF, 1 << 20);
  std::setvbuf(jdt_, nullptr, _IOFBF, 1 << 20);
  // The base header is written again by Finish once the counts are known.
  uint8_t header[kJamBaseHeaderSize] = {};
  jhr_position_ = kJamBaseHeaderSize;
  jdt_position_ = 0;
  return Put(jhr_, header, sizeof header);
}

bool JamStreamWriter::AddMessage(const JamStreamMessage& m) {
  if (failed_ || jhr_ == nullptr) return false;
  const uint64_t slot = static_cast<uint64_t>(m.number) - base_number_;
  // With base 100, number 103 gets slot 3. A rejected number doesn't set failed_, so the caller
  // can go on with other messages.
  if (m.number < base_number_ || slot >= added_.size() || added_[slot]) return false;
  added_[slot] = true;

  uint64_t subfield_length = 0;
  for (size_t k = 0; k < m.subfield_count; ++k) {
    subfield_length += kJamSubfieldHeadSize + m.subfields[k].data.size();
  }
  const uint64_t header_length = kJamMessageHeaderSize + subfield_length;
  // Checked in 64 bits before anything is written, so the 32-bit casts of offsets and lengths
  // below can't truncate.
  if (jhr_position_ + header_length > kJamFileLimit || jdt_position_ + m.text.size() > kJamFileLimit) {
    failed_ = true;
    return false;
  }

  // The keys' CRCs come from the first MSGID and REPLY subfields.
  uint32_t msgid_crc = 0xFFFFFFFFu;
  uint32_t reply_crc = 0xFFFFFFFFu;
  bool have_msgid = false, have_reply = false;
  for (size_t k = 0; k < m.subfield_count; ++k) {
    const JamStreamSubfield& s = m.subfields[k];
    if (s.lo_id == kJamSubfieldMsgid && !have_msgid) msgid_crc = JamStreamCrc(s.data), have_msgid = true;
    if (s.lo_id == kJamSubfieldReply && !have_reply) reply_crc = JamStreamCrc(s.data), have_reply = true;
  }

  const bool deleted = m.deleted != JamStreamDeleted::kNo;
  // Zero fill matters: fields not stored below, including the two bytes after each subfield's
  // lo_id, stay 0.
  header_.assign(static_cast<size_t>(header_length), 0);
  uint8_t* h = header_.data();
  Store32LE(h, kJamSignature);
  Store16LE(h + kJamRevisionOffset, kJamRevision);
  Store32LE(h + kJamSubfieldLenOffset, static_cast<uint32_t>(subfield_length));
  Store32LE(h + kTimesReadAt, m.deleted == JamStreamDeleted::kAttribute ? 1 : 0);
  Store32LE(h + kMsgidCrcAt, msgid_crc);
  Store32LE(h + kReplyCrcAt, reply_crc);
  Store32LE(h + kDateWrittenAt, m.date_written);
  Store32LE(h + kDateProcessedAt, m.date_processed);
  Store32LE(h + kJamMessageNumberOffset, m.number);
  Store32LE(h + kJamAttributeOffset, m.attribute | (deleted ? kJamAttributeDeleted : 0));
  Store32LE(h + kTxtOffsetAt, static_cast<uint32_t>(jdt_position_));
  // A kill through the library keeps the text in the data file but sets
  // its length to 0; a reader's delete leaves the length.
  const bool text_kept = m.deleted != JamStreamDeleted::kIndex;
  Store32LE(h + kJamTxtLenOffset, text_kept ? static_cast<uint32_t>(m.text.size()) : 0);
  // Equals JamStreamCrc of an empty string.
  Store32LE(h + kPasswordCrcAt, 0xFFFFFFFFu);
  uint8_t* p = h + kJamMessageHeaderSize;
  for (size_t k = 0; k < m.subfield_count; ++k) {
    const JamStreamSubfield& s = m.subfields[k];
    Store16LE(p, s.lo_id);
    Store32LE(p + 4, static_cast<uint32_t>(s.data.size()));
    if (!s.data.empty()) std::memcpy(p + kJamSubfieldHeadSize, s.data.data(), s.data.size());
    p += kJamSubfieldHeadSize + s.data.size();
  }

  // Placed by number, not arrival: slot 3 starts at byte 24.
  uint8_t* record = &index_[static_cast<size_t>(slot) * kJamIndexRecordSize];
  if (m.deleted == JamStreamDeleted::kNo) {
    Store32LE(record + kJamIndexToCrcOffset, JamStreamCrc(m.receiver));
    Store32LE(record + kJamIndexHdrOffsetOffset, static_cast<uint32_t>(jhr_position_));
    ++active_;
  } else if (m.deleted == JamStreamDeleted::kAttribute) {
    Store32LE(record + kJamIndexToCrcOffset, kJamIndexDeleted);
    Store32LE(record + kJamIndexHdrOffsetOffset, static_cast<uint32_t>(jhr_position_));
  }  // kIndex: the record stays 0xFFFFFFFF/0xFFFFFFFF

  // Text is written even for kIndex, so jdt_position_ advances by the full size although the
  // stored length is 0.
  if (!Put(jhr_, h, header_.size()) || !Put(jdt_, m.text.data(), m.text.size())) return false;
  jhr_position_ += header_length;
  jdt_position_ += m.text.size();
  return true;
}

bool JamStreamWriter::Finish(uint32_t date_created, uint32_t mod_counter) {
  if (jhr_ == nullptr) return false;
  for (bool added : added_) {
    // One missing number makes every Put below refuse, leaving the index file empty and the base
    // header zeroed.
    if (!added) failed_ = true;
  }
  Put(jdx_, index_.data(), index_.size());
  uint8_t header[kJamBaseHeaderSize] = {};
  Store32LE(header, kJamSignature);
  Store32LE(header + kBaseDateCreatedAt, date_created);
  Store32LE(header + kJamModCounterOffset, mod_counter);
  Store32LE(header + kJamActiveMsgsOffset, active_);
  Store32LE(header + kBasePasswordCrcAt, 0xFFFFFFFFu);
  Store32LE(header + kJamBaseMsgNumOffset, base_number_);
  // Returns to offset 0 so the real base header overwrites the placeholder from Open.
  if (!failed_ && (std::fflush(jhr_) != 0 || std::fseek(jhr_, 0, SEEK_SET) != 0)) failed_ = true;
  Put(jhr_, header, sizeof header);
  for (std::FILE* f : {jhr_, jdt_, jdx_}) {
    if (std::fflush(f) != 0) failed_ = true;
  }
  CloseFiles();
  return !failed_;
}
