// Writes a Jam base message by message, straight to disk, as the tosser's
// message base library lays it out: the headers one after another behind a
// 1024-byte base header, each followed by its subfields; the texts in the
// data file in the same order; the index at the end, one record per message
// number. Deleted messages are written as the two kinds of reader leave
// them (see JamStreamDeleted). Holds 8 bytes per message number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// CRC-32 (reflected, polynomial 0xEDB88320) of the bytes lower-cased,
// started at 0xFFFFFFFF and not inverted at the end: the index's ToCRC and
// the headers' MSGIDcrc and REPLYcrc.
uint32_t JamStreamCrc(std::string_view bytes);

enum class JamStreamDeleted {
  kNo,
  kIndex,      // index record 0xFFFFFFFF/0xFFFFFFFF; header marked, TxtLen 0
  kAttribute,  // ToCRC 0xFFFFFFFF, HdrOffset kept; header marked, TimesRead + 1
};

struct JamStreamSubfield {
  uint16_t lo_id;
  std::string_view data;
};

// One message as the stream writer takes it: views that need to live only
// for the call of AddMessage.
struct JamStreamMessage {
  uint32_t number = 0;          // BaseMsgNum <= number < BaseMsgNum + message_count
  uint32_t attribute = 0x01000000u;  // echomail
  uint32_t date_written = 0;    // Unix seconds
  uint32_t date_processed = 0;
  std::string_view receiver;    // its CRC goes into the index
  const JamStreamSubfield* subfields = nullptr;
  size_t subfield_count = 0;
  std::string_view text;
  JamStreamDeleted deleted = JamStreamDeleted::kNo;
};

class JamStreamWriter {
 public:
  JamStreamWriter() = default;
  ~JamStreamWriter();
  JamStreamWriter(const JamStreamWriter&) = delete;
  JamStreamWriter& operator=(const JamStreamWriter&) = delete;

  // Creates (truncates) path.jhr, path.jdt and path.jdx for message numbers
  // base_number .. base_number + message_count - 1.
  bool Open(const std::string& path, uint32_t message_count, uint32_t base_number);

  // Appends the next header (and its text) in file order; the numbers may
  // come in any order, each once. False on an I/O error, a number out of
  // range or given twice, or a file that would pass 4 GiB.
  bool AddMessage(const JamStreamMessage& message);

  // Writes the index, fills in the base header (ActiveMsgs = the messages
  // not deleted) and closes the files. False on an I/O error or a number
  // never added.
  bool Finish(uint32_t date_created, uint32_t mod_counter);

  uint32_t active() const { return active_; }

 private:
  bool Put(std::FILE* file, const void* bytes, size_t length);
  void CloseFiles();

  std::FILE* jhr_ = nullptr;
  std::FILE* jdt_ = nullptr;
  std::FILE* jdx_ = nullptr;
  std::vector<uint8_t> index_;  // 8 bytes per number, filled as headers come
  std::vector<bool> added_;
  uint32_t base_number_ = 1;
  uint64_t jhr_position_ = 0;
  uint64_t jdt_position_ = 0;
  uint32_t active_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> header_;
};
