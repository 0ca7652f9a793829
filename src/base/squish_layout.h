// The bytes of a Squish base that the program reads and writes. Everything
// else in the files is left alone.
//
// Data file (.SQD):
//   0      SquishBaseHeader, 256 bytes
//     8    int32  message_count   (<= 0: empty base)
//     130  uint16 frame_header_size (bytes from frame start to MessageHeader)
//   frame  FrameHeader
//     0    uint32 frame_id = 0xAFAE4453 (bytes 53 44 AE AF)
//     12   uint32 frame_length (bytes of the frame behind its FrameHeader)
//     20   uint32 control_length
//   frame + frame_header_size: MessageHeader, 238 bytes
//     4    36 bytes from (ends at the first 0 or after 36 bytes)
//     76   72 bytes subject (ends at the first 0 or after 72 bytes)
//     164  uint16 date_written date (day 0-4, month 5-8, year-1980 9-15),
//          uint16 its time (seconds/2 0-4, minute 5-10, hour 11-15)
//     218  20 bytes the date as text, "DD Mon YY  HH:MM:SS"
//     174  uint32 replyto
//     178  9 x uint32 replies
//   header + 238: control_length bytes of control information
//   The frame ends frame_header_size + frame_length bytes after its start;
//   the next frame in the file starts there or later.
// Index file (.SQI): IndexRecord, 12 bytes each, from offset 0
//     0    int32  frame_offset
//     4    uint32 umsgid
//     8    uint32 hash (unused)
// All integers are little-endian; nothing is aligned.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint64_t kBaseMessageCountOffset = 8;
constexpr uint64_t kBaseFrameHeaderSizeOffset = 130;
// The base header must reach at least this far for the two fields above.
constexpr uint64_t kBaseHeaderMinLength = kBaseFrameHeaderSizeOffset + 2;
// No frame starts before the end of the base header.
constexpr uint64_t kBaseHeaderSize = 256;

constexpr uint32_t kFrameId = 0xAFAE4453u;
constexpr uint64_t kFrameIdOffset = 0;
constexpr uint64_t kFrameLengthOffset = 12;
constexpr uint64_t kFrameControlLengthOffset = 20;
// A frame header is at least this long; a smaller frame_header_size cannot
// belong to a sound base.
constexpr uint32_t kFrameHeaderMinSize = 28;

constexpr uint64_t kMessageHeaderSize = 238;
constexpr uint64_t kFromOffset = 4;
constexpr uint64_t kFromSize = 36;
constexpr uint64_t kSubjectOffset = 76;
constexpr uint64_t kSubjectSize = 72;
constexpr uint64_t kDateWrittenOffset = 164;
constexpr uint64_t kReplyToOffset = 174;
constexpr uint64_t kFtscDateOffset = 218;
constexpr uint64_t kFtscDateSize = 20;
constexpr uint64_t kRepliesOffset = 178;
constexpr int kReplySlots = 9;

constexpr uint64_t kIndexRecordSize = 12;
constexpr uint64_t kIndexFrameOffsetOffset = 0;
constexpr uint64_t kIndexUmsgidOffset = 4;

inline uint32_t Load32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t Load16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One 32-bit store, whatever the compiler and the optimisation: a link word
// may straddle a page boundary, and a write fault on the second page (a
// file shrunk meanwhile, a sparse file on a full disk) must leave the word
// whole, old or new, never half of each.
inline void Store32LE(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

inline void Store16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
