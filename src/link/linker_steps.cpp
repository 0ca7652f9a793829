#include "link/linker_steps.h"

#include <cstring>

#include "base/squish_layout.h"
#include "link/prefetch.h"

namespace {

// Three digits of 11 bits cover the high half.
constexpr int kDigitBits = 11;
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr int kDigits = 3;
constexpr int kFirstDigitShift = 32;

inline uint32_t Digit(uint64_t value, int d) {
  return static_cast<uint32_t>(value >> (kFirstDigitShift + kDigitBits * d)) & (kBuckets - 1);
}

bool InOrder(const uint64_t* values, uint64_t n) {
  for (uint64_t i = 1; i < n; ++i) {
    if ((values[i - 1] >> 32) > (values[i] >> 32)) return false;
  }
  return true;
}

}  // namespace

void SortByHighHalf(uint64_t* values, uint64_t* temp, uint64_t n) {
  if (InOrder(values, n)) return;
  // One pass counts every digit; digits in which all values agree are skipped.
  uint32_t counts[kDigits][kBuckets] = {};
  for (uint64_t i = 0; i < n; ++i) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][Digit(values[i], d)];
  }
  uint64_t* from = values;
  uint64_t* to = temp;
  for (int d = 0; d < kDigits; ++d) {
    if (counts[d][Digit(values[0], d)] == n) continue;
    uint64_t start[kBuckets];
    uint64_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      start[b] = sum;
      sum += counts[d][b];
    }
    for (uint64_t i = 0; i < n; ++i) to[start[Digit(from[i], d)]++] = from[i];
    uint64_t* swap = from;
    from = to;
    to = swap;
  }
  if (from != values) std::memcpy(values, from, n * sizeof *values);
}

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
  for (uint32_t i = 0; i < count; ++i) keyed[i] = static_cast<uint64_t>(UmsgidOf(messages[i])) << 32 | i;
  SortByHighHalf(keyed, temp + count, count);
  for (uint32_t k = 0; k < count; ++k) by_umsgid[k] = static_cast<uint32_t>(keyed[k]);
}

void PrefetchFrame(const LinkRun* run, uint64_t message, uint32_t parts) {
  const int32_t frame_offset = FrameOffsetOf(message);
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
    PrefetchForRead(header + kMessageHeaderSize);
    PrefetchForRead(header + kMessageHeaderSize + 64);
    PrefetchForRead(header + kMessageHeaderSize + 127);
  }
}
