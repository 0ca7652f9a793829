// Lays out Squish bases byte by byte for tests and generators: any
// frame_header_size, frames in any file order, index records in any order,
// and damage on demand (the caller edits the returned bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestMessage {
  uint32_t umsgid = 0;
  std::string control;       // the control information, exactly as stored
  std::string subject;       // up to 72 bytes; shorter ones are padded with 0
  std::string text;          // message text behind the control information
  uint32_t replyto = 0;
  uint32_t replies[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t frame_slack = 0;  // extra bytes after the text (a reused, longer frame)
};

struct TestBase {
  std::vector<TestMessage> messages;  // index order, unless index_order is given
  uint16_t frame_header_size = 28;
  // File order of the frames: frame_order[k] is the index (into messages)
  // of the k-th frame in the file. Empty: the order of messages.
  std::vector<size_t> frame_order;
  // Order of the index records: index_order[k] is the message of record k.
  // Empty: the order of messages.
  std::vector<size_t> index_order;
};

struct BuiltBase {
  std::string sqd;                     // the data file's bytes
  std::string sqi;                     // the index file's bytes
  std::vector<uint64_t> frame_offset;  // per message (same numbering as messages)
  std::vector<uint64_t> header_offset; // frame_offset + frame_header_size
};

// Builds the two files in memory. message_count (offsets 4 and 8) is the
// number of messages; the next umsgid at offset 20 is one above the largest.
BuiltBase BuildBase(const TestBase& base);

// Writes path + sqd_ext and path + sqi_ext; false on an I/O error.
bool WriteBase(const std::string& path, const BuiltBase& built, const char* sqd_ext = ".SQD",
               const char* sqi_ext = ".SQI");

// The ten link words of the header at header_offset of a data file's bytes.
struct HeaderLinks {
  uint32_t replyto = 0;
  uint32_t replies[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};
HeaderLinks ReadLinks(const std::string& sqd, uint64_t header_offset);

// Whole-file helpers for tests.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
