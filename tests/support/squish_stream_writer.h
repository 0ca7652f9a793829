// Writes a Squish base frame by frame, straight to disk, for bases too large
// to lay out in memory (the generators write millions of messages). Frames
// go to the data file in the order they are added; the index is written at
// the end in any order of the added frames. Holds 16 bytes per message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One message as the stream writer takes it: views that need to live only
// for the call of AddFrame.
struct StreamMessage {
  uint32_t umsgid = 0;
  uint32_t attr = 0x00020000u;  // the header carries its umsgid
  std::string_view control;  // the control information, exactly as stored
  std::string_view subject;  // up to 72 bytes; shorter ones are padded with 0
  std::string_view text;     // message text behind the control information
  std::string_view from;     // up to 35 bytes (padded with 0)
  std::string_view to;       // up to 35 bytes (padded with 0)
  uint32_t replyto = 0;
  uint32_t replies[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t date_written = 0;  // DOS date/time words as stored
  uint32_t frame_slack = 0;   // extra zero bytes after the text
};

class SquishStreamWriter {
 public:
  SquishStreamWriter() = default;
  ~SquishStreamWriter();
  SquishStreamWriter(const SquishStreamWriter&) = delete;
  SquishStreamWriter& operator=(const SquishStreamWriter&) = delete;

  // Creates (truncates) path + sqd_ext and path + sqi_ext. message_count is
  // the number of frames that will be added; frame_header_size >= 28.
  bool Open(const std::string& path, uint32_t message_count, uint16_t frame_header_size = 28,
            const char* sqd_ext = ".SQD", const char* sqi_ext = ".SQI");

  // Appends the next frame in file order. False on an I/O error or when more
  // frames are added than were announced, or the file would pass 4 GiB.
  bool AddFrame(const StreamMessage& message);

  // Writes the index (index_order[k] is the number, in adding order, of the
  // frame of record k; empty: adding order), fills in the base header and
  // closes both files. False on an I/O error or a short count.
  bool Finish(const std::vector<uint32_t>& index_order);

  // The frame offset of the k-th added frame.
  uint32_t frame_offset(size_t k) const { return frames_[k].offset; }

 private:
  struct FrameRef {
    uint32_t offset;
    uint32_t umsgid;
    uint32_t length;  // frame_length as stored
    uint32_t hash;
  };
  bool Put(const void* bytes, size_t length);
  void CloseFiles();

  std::FILE* sqd_ = nullptr;
  std::FILE* sqi_ = nullptr;
  std::vector<FrameRef> frames_;
  uint32_t expected_ = 0;
  uint16_t frame_header_size_ = 28;
  uint64_t position_ = 0;
  uint32_t high_umsgid_ = 0;
  bool failed_ = false;
  std::vector<char> buffer_;
};
