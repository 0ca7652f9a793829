/*
 * Both orderings pack the sort key into the high half of a 64-bit word and let the low half travel
 * along as payload. MessagesInFrameOrder comes first: positions in its sorted array are the
 * message numbers that OrderByUmsgid lists, and PrefetchFrame unpacks its words.
 */
#include "link/linker_steps.h"

#include <cstring>

#include "base/squish_layout.h"
#include "link/prefetch.h"

void MessagesInFrameOrder(const uint8_t* index, uint32_t count, uint64_t* messages, uint64_t* temp) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = index + kIndexRecordSize * i;
    messages[i] = PackMessage(static_cast<int32_t>(Load32LE(record + kIndexFrameOffsetOffset)),
                              Load32LE(record + kIndexUmsgidOffset));
  }
  SortByHighHalf(messages, temp, count);
}

void OrderByUmsgid(const uint64_t* messages, uint32_t count, uint32_t* by_umsgid, uint64_t* temp) {
  uint64_t* keyed = temp;
  // Message 2 with umsgid 7 becomes 0x0000000700000002, so the number survives the sort in the low
  // half.
  for (uint32_t i = 0; i < count; ++i) keyed[i] = static_cast<uint64_t>(UmsgidOf(messages[i])) << 32 | i;
  SortByHighHalf(keyed, temp + count, count);
  for (uint32_t k = 0; k < count; ++k) by_umsgid[k] = static_cast<uint32_t>(keyed[k]);
}

void PrefetchFrame(const LinkRun* run, uint64_t message, uint32_t parts) {
  const int32_t frame_offset = FrameOffsetOf(message);
  // Cast to 64 bits, -1 would become 2^64 - 1, and adding the header size would wrap to a small
  // sum that passes the length test below.
  if (frame_offset < 0) return;
  const uint64_t offset = static_cast<uint64_t>(frame_offset);
  const uint64_t header_size = run->frame_header_size != 0 ? run->frame_header_size : kFrameHeaderMinSize;
  // Only addresses inside the view: a prefetch must not fault.
  if (offset + header_size + kMessageHeaderSize + 128 > run->view.length) return;
  const uint8_t* frame = run->view.data + offset;
  const uint8_t* header = frame + header_size;
  if (parts & kFrameHeader) {
    // The frame id, frame_length and control_length: two lines when the
    // frame starts late in one (a subject pass reads nothing else there).
    PrefetchForRead(frame);
    PrefetchForRead(frame + kFrameControlLengthOffset + 3);
  }
  if (parts & kFrameSubject) {
    PrefetchForRead(header + kSubjectOffset);
    PrefetchForRead(header + kSubjectOffset + kSubjectSize - 1);
  }
  if (parts & kFrameLinkWords) {
    PrefetchForRead(header + kReplyToOffset);
    PrefetchForRead(header + kRepliesOffset + 4 * kReplySlots - 1);
  }
  if (parts & kFrameControl) {
    // At any alignment 128 bytes touch at most three 64-byte lines: starting at byte 60 of a line,
    // these offsets land on bytes 60, 124 and 187, one in each.
    PrefetchForRead(header + kMessageHeaderSize);
    PrefetchForRead(header + kMessageHeaderSize + 64);
    PrefetchForRead(header + kMessageHeaderSize + 127);
  }
}
