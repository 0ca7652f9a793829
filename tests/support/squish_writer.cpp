/*
 * Builds a Squish data file and its index as byte strings, writes them to disk and reads link
 * words back. BuildBase walks the messages twice in file order: the first pass fixes the offsets,
 * the second stores the frames, whose links need offsets of frames further on. The index comes
 * last, from the same offsets. Callers may edit the bytes before WriteBase, and find a message's
 * links by passing its header_offset to ReadLinks.
 */
#include "support/squish_writer.h"

#include <cstdio>
#include <cstring>

#include "base/squish_layout.h"

namespace {

// Base header fields written besides the two the program reads, so that a
// written base also looks plausible to other Squish tools.
constexpr size_t kBaseLengthOffset = 0;
constexpr size_t kBaseNumMsgOffset = 4;
constexpr size_t kBaseNextUmsgidOffset = 20;
constexpr size_t kBaseBeginFrameOffset = 104;
constexpr size_t kBaseLastFrameOffset = 108;
constexpr size_t kBaseEndFrameOffset = 120;

// Frame header fields besides the id and control_length.
constexpr size_t kFrameNextOffset = 4;
constexpr size_t kFramePrevOffset = 8;
constexpr size_t kFrameMsgLengthOffset = 16;
constexpr size_t kFrameTypeOffset = 24;  // 16 bits, 0 for a message frame

// Message header fields besides the subject and the link words.
constexpr size_t kHeaderAttrOffset = 0;
constexpr uint32_t kAttrUmsgid = 0x00020000u;  // the header carries its umsgid
constexpr size_t kHeaderUmsgidOffset = 214;

// The file stores offsets in 32 bits: one of 4 GiB or more wraps there, while frame_offset keeps
// the full value.
uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// A frame_order that is not empty must name each message exactly once, since one left out would
// keep offset 0. A given index_order needs an entry for each message too.
BuiltBase BuildBase(const TestBase& base) {
  const size_t count = base.messages.size();
  const uint64_t fhs = base.frame_header_size;
  BuiltBase built;
  built.frame_offset.assign(count, 0);
  built.header_offset.assign(count, 0);

  // First pass: the offsets of the frames in file order and the size of the
  // whole file, so that the bytes are reserved once.
  auto file_slot = [&](size_t k) { return base.frame_order.empty() ? k : base.frame_order[k]; };
  uint64_t position = kBaseHeaderSize;
  uint32_t high_umsgid = 0;
  for (size_t k = 0; k < count; ++k) {
    const TestMessage& m = base.messages[file_slot(k)];
    built.frame_offset[file_slot(k)] = position;
    built.header_offset[file_slot(k)] = position + fhs;
    // With a 28-byte frame header, 10 bytes of control, 20 of text and a slack of 5, the next
    // frame starts 63 bytes plus the message header further on.
    position += fhs + kMessageHeaderSize + m.control.size() + m.text.size() + m.frame_slack;
    if (m.umsgid > high_umsgid) high_umsgid = m.umsgid;
  }
  const uint64_t end = position;

  // The zero fill supplies whatever is not stored below: the padding of short subjects, the slack
  // and the remaining header fields.
  built.sqd.assign(static_cast<size_t>(end), '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&built.sqd[0]);
  Store32LE(bytes + kBaseLengthOffset, kBaseHeaderSize);
  Store32LE(bytes + kBaseNumMsgOffset, static_cast<uint32_t>(count));
  Store32LE(bytes + kBaseMessageCountOffset, static_cast<uint32_t>(count));
  Store32LE(bytes + kBaseNextUmsgidOffset, high_umsgid + 1);
  // Without messages there is no first or last slot to look up, and both offsets stay 0.
  if (count > 0) {
    Store32LE(bytes + kBaseBeginFrameOffset, Low32(built.frame_offset[file_slot(0)]));
    Store32LE(bytes + kBaseLastFrameOffset, Low32(built.frame_offset[file_slot(count - 1)]));
  }
  Store32LE(bytes + kBaseEndFrameOffset, Low32(end));
  Store16LE(bytes + kBaseFrameHeaderSizeOffset, base.frame_header_size);

  // Second pass: the frames, linked to their neighbours in file order.
  for (size_t k = 0; k < count; ++k) {
    const size_t n = file_slot(k);
    const TestMessage& m = base.messages[n];
    uint8_t* frame = bytes + built.frame_offset[n];
    const uint64_t msg_length = kMessageHeaderSize + m.control.size() + m.text.size();
    Store32LE(frame + kFrameIdOffset, kFrameId);
    // With frame_order {1, 0} the chain starts at message 1, whose next is message 0's offset; a 0
    // ends it either way.
    Store32LE(frame + kFrameNextOffset, k + 1 < count ? Low32(built.frame_offset[file_slot(k + 1)]) : 0u);
    Store32LE(frame + kFramePrevOffset, k > 0 ? Low32(built.frame_offset[file_slot(k - 1)]) : 0u);
    // Only this length counts the slack: 10 bytes of control, 20 of text and 5 of slack add 35
    // here, but 30 to the message length below.
    Store32LE(frame + kFrameLengthOffset, Low32(msg_length + m.frame_slack));
    Store32LE(frame + kFrameMsgLengthOffset, Low32(msg_length));
    Store32LE(frame + kFrameControlLengthOffset, Low32(m.control.size()));
    Store16LE(frame + kFrameTypeOffset, 0);

    uint8_t* header = frame + fhs;
    Store32LE(header + kHeaderAttrOffset, kAttrUmsgid);
    // A longer subject is cut; one of full width has no zero byte behind it.
    std::memcpy(header + kSubjectOffset, m.subject.data(),
                m.subject.size() < kSubjectSize ? m.subject.size() : kSubjectSize);
    Store32LE(header + kReplyToOffset, m.replyto);
    for (int s = 0; s < kReplySlots; ++s) Store32LE(header + kRepliesOffset + 4 * s, m.replies[s]);
    Store32LE(header + kHeaderUmsgidOffset, m.umsgid);
    uint8_t* body = header + kMessageHeaderSize;
    if (!m.control.empty()) std::memcpy(body, m.control.data(), m.control.size());
    if (!m.text.empty()) std::memcpy(body + m.control.size(), m.text.data(), m.text.size());
  }

  built.sqi.assign(count * kIndexRecordSize, '\0');
  uint8_t* index = reinterpret_cast<uint8_t*>(&built.sqi[0]);
  for (size_t k = 0; k < count; ++k) {
    // Offsets are kept by message number, so with index_order {2, 0, 1} record 0 points at message
    // 2 whatever the file order.
    const size_t n = base.index_order.empty() ? k : base.index_order[k];
    uint8_t* record = index + k * kIndexRecordSize;
    Store32LE(record + kIndexFrameOffsetOffset, Low32(built.frame_offset[n]));
    Store32LE(record + kIndexUmsgidOffset, base.messages[n].umsgid);
    Store32LE(record + 8, 0);
  }
  return built;
}

bool WriteBase(const std::string& path, const BuiltBase& built, const char* sqd_ext,
               const char* sqi_ext) {
  return WriteFileBytes(path + sqd_ext, built.sqd) && WriteFileBytes(path + sqi_ext, built.sqi);
}

HeaderLinks ReadLinks(const std::string& sqd, uint64_t header_offset) {
  HeaderLinks links;
  // Subtracting after the first test avoids a sum that could wrap. Outside the data, the links
  // come back as zeros.
  if (header_offset > sqd.size() || sqd.size() - header_offset < kMessageHeaderSize) return links;
  const uint8_t* header = reinterpret_cast<const uint8_t*>(sqd.data()) + header_offset;
  links.replyto = Load32LE(header + kReplyToOffset);
  for (int s = 0; s < kReplySlots; ++s) links.replies[s] = Load32LE(header + kRepliesOffset + 4 * s);
  return links;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A missing file gives the same result as an empty one.
  if (file == nullptr) return bytes;
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may only be written out in fclose, so its failure counts too.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
