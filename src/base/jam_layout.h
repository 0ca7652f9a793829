// The bytes of a Jam base that the program reads and writes. Everything
// else in the files is left alone. All integers are little-endian; nothing
// is aligned.
//
// Header file (.jhr):
//   0      base header, 1024 bytes
//     0    "JAM\0"
//     8    uint32 ModCounter   (readers notice a changed base by it)
//     12   uint32 ActiveMsgs
//     20   uint32 BaseMsgNum   (the number of the first index record)
//   message headers, 76 bytes each, then SubfieldLen bytes of subfields:
//     0    "JAM\0"
//     4    uint16 Revision (1)
//     8    uint32 SubfieldLen
//     24   uint32 ReplyTo      the link words
//     28   uint32 Reply1st
//     32   uint32 ReplyNext
//     36   uint32 DateWritten  (seconds since 1970, the writer's clock; read by the viewer)
//     48   uint32 MessageNumber (= BaseMsgNum + its index record's place)
//     52   uint32 Attribute    (bit 31: deleted)
//     60   uint32 TxtOffset    (where the text starts in the .jdt)
//     64   uint32 TxtLen
//   a subfield: uint16 LoID, uint16 HiID, uint32 DatLen, DatLen bytes
// Index file (.jdx): 8-byte records from offset 0
//     0    uint32 ToCRC
//     4    uint32 HdrOffset    (0xFFFFFFFF in both words: deleted)
// Text file (.jdt): the texts; only its size is looked at. Last-read file
// (.jlr): kept by readers, never touched.
#pragma once

#include <cstdint>

constexpr uint32_t kJamSignature = 0x004D414Au;  // "JAM\0"

constexpr uint64_t kJamBaseHeaderSize = 1024;
constexpr uint64_t kJamModCounterOffset = 8;
constexpr uint64_t kJamActiveMsgsOffset = 12;
constexpr uint64_t kJamBaseMsgNumOffset = 20;

constexpr uint64_t kJamMessageHeaderSize = 76;
constexpr uint64_t kJamRevisionOffset = 4;
constexpr uint16_t kJamRevision = 1;
constexpr uint64_t kJamSubfieldLenOffset = 8;
constexpr uint64_t kJamReplyToOffset = 24;
constexpr uint64_t kJamReply1stOffset = 28;
constexpr uint64_t kJamReplyNextOffset = 32;
constexpr uint64_t kJamDateWrittenOffset = 36;
constexpr uint64_t kJamMessageNumberOffset = 48;
constexpr uint64_t kJamAttributeOffset = 52;
constexpr uint64_t kJamTxtOffsetOffset = 60;
constexpr uint64_t kJamTxtLenOffset = 64;
constexpr uint32_t kJamAttributeDeleted = 0x80000000u;

constexpr uint64_t kJamSubfieldHeadSize = 8;  // LoID, HiID, DatLen
constexpr uint16_t kJamSubfieldSender = 2;
constexpr uint16_t kJamSubfieldReceiver = 3;
constexpr uint16_t kJamSubfieldMsgid = 4;
constexpr uint16_t kJamSubfieldReply = 5;
constexpr uint16_t kJamSubfieldSubject = 6;
constexpr uint16_t kJamSubfieldKludge = 2000;  // "NAME: value" of any other kludge line

constexpr uint64_t kJamIndexRecordSize = 8;
constexpr uint64_t kJamIndexToCrcOffset = 0;
constexpr uint64_t kJamIndexHdrOffsetOffset = 4;
constexpr uint32_t kJamIndexDeleted = 0xFFFFFFFFu;
