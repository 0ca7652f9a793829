/*
 * Streams a Squish base to a data file and an index file, keeping only a small FrameRef per
 * message in memory. Open writes a blank base header, AddFrame appends a frame at position_ and
 * notes what the index needs, and Finish writes the index from those notes and goes back to fill
 * in the base header. The calls must come in that order, with as many frames as Open was told. A
 * write error sets failed_, which blocks further output until the next Open.
 */
#include "support/squish_stream_writer.h"

#include <cstring>

#include "base/squish_layout.h"

namespace {

// Base header fields the generators fill in besides the two the program
// reads, so that other Squish tools see a plausible base.
constexpr uint64_t kBaseLength = 0;
constexpr uint64_t kBaseNumMsg = 4;
constexpr uint64_t kBaseHighMsg = 8;  // the program's message_count
constexpr uint64_t kBaseUid = 20;
constexpr uint64_t kBaseBeginFrame = 104;
constexpr uint64_t kBaseLastFrame = 108;
constexpr uint64_t kBaseEndFrame = 120;

// Offsets within the frame header, which stands in front of the message header.
constexpr uint64_t kFrameNext = 4;
constexpr uint64_t kFramePrev = 8;
constexpr uint64_t kFrameLength = 12;
constexpr uint64_t kFrameMsgLength = 16;

// Offsets within the message header. The two name fields lie next to each other: 4 + kNameField is
// 40.
constexpr uint64_t kHeaderAttr = 0;
constexpr uint64_t kHeaderFrom = 4;
constexpr uint64_t kHeaderTo = 40;
constexpr uint64_t kHeaderDateWritten = 164;
constexpr uint64_t kHeaderDateArrived = 168;
constexpr uint64_t kHeaderUmsgid = 214;
constexpr uint64_t kNameField = 36;

// Hashes a recipient's name for the index. ASCII capitals are lowered first, so "Bob" and "BOB"
// agree; "ab" gives 0x610 + 0x62 = 0x672.
uint32_t NameHash(std::string_view name) {
  uint32_t hash = 0;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    hash = (hash << 4) + c;
    uint32_t top = hash & 0xF0000000u;
    // The top four bits are folded into bits 4 to 7 and cleared, so the next shift pushes nothing
    // out of the word.
    if (top != 0) hash = (hash | (top >> 24)) & ~top;
  }
  return hash & 0x7FFFFFFFu;
}

// Cuts text that is too long and writes neither padding nor a terminator, so the field must be
// zeroed beforehand. An empty view may have a null pointer, which memcpy must not get even for
// zero bytes.
void CopyField(uint8_t* field, size_t room, std::string_view text) {
  const size_t n = text.size() < room ? text.size() : room;
  if (n != 0) std::memcpy(field, text.data(), n);
}

}  // namespace

SquishStreamWriter::~SquishStreamWriter() { CloseFiles(); }

// Clearing the pointers lets this run again, for instance from the destructor after Finish.
void SquishStreamWriter::CloseFiles() {
  if (sqd_ != nullptr) std::fclose(sqd_);
  if (sqi_ != nullptr) std::fclose(sqi_);
  sqd_ = nullptr;
  sqi_ = nullptr;
}

bool SquishStreamWriter::Open(const std::string& path, uint32_t message_count,
                              uint16_t frame_header_size, const char* sqd_ext,
                              const char* sqi_ext) {
  // A writer can be opened again; files left unfinished are closed as they are.
  CloseFiles();
  frames_.clear();
  frames_.reserve(message_count);
  expected_ = message_count;
  frame_header_size_ = frame_header_size < kFrameHeaderMinSize ? kFrameHeaderMinSize : frame_header_size;
  high_umsgid_ = 0;
  failed_ = false;
  sqd_ = std::fopen((path + sqd_ext).c_str(), "wb");
  sqi_ = std::fopen((path + sqi_ext).c_str(), "wb");
  if (sqd_ == nullptr || sqi_ == nullptr) {
    CloseFiles();
    return false;
  }
  // The buffer size has to be set before the first write to the stream.
  std::setvbuf(sqd_, nullptr, _IOFBF, 1 << 20);
  std::setvbuf(sqi_, nullptr, _IOFBF, 1 << 20);
  // The base header is written again by Finish once the frames are known.
  uint8_t header[kBaseHeaderSize] = {};
  position_ = 0;
  // The blank header reserves the space, so that frames start right behind it.
  return Put(header, sizeof header);
}

// Writes to the data file only. Until a write fails, position_ is the file offset of the next
// byte, from which AddFrame takes its frame offsets. Zero length never touches the pointer, which
// may be null.
bool SquishStreamWriter::Put(const void* bytes, size_t length) {
  if (failed_ || length == 0) return !failed_;
  if (std::fwrite(bytes, 1, length, sqd_) != length) failed_ = true;
  position_ += length;
  return !failed_;
}

bool SquishStreamWriter::AddFrame(const StreamMessage& m) {
  if (sqd_ == nullptr || failed_ || frames_.size() >= expected_) return false;
  // Slack counts for the frame but not for the message: with 10 control bytes, 100 of text and 17
  // of slack, body is the header size plus 110, and frame_length is 17 more.
  const uint64_t body = kMessageHeaderSize + m.control.size() + m.text.size();
  const uint64_t frame_length = body + m.frame_slack;
  // Offsets are stored in 32 bits. The sum is made in 64 so that it cannot wrap, and the check
  // comes before any byte of the frame is written.
  if (position_ + frame_header_size_ + frame_length > 0xFFFFFFFFull) {
    failed_ = true;
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(position_);
  // Read before push_back, after which back() would be this very frame.
  const uint32_t previous = frames_.empty() ? 0 : frames_.back().offset;
  frames_.push_back({offset, m.umsgid, static_cast<uint32_t>(frame_length), NameHash(m.to)});
  if (m.umsgid > high_umsgid_) high_umsgid_ = m.umsgid;

  // Frame header and message header in one piece; next_frame is the frame
  // that follows in the file, except for the last.
  buffer_.assign(frame_header_size_ + kMessageHeaderSize, 0);
  uint8_t* frame = reinterpret_cast<uint8_t*>(buffer_.data());
  Store32LE(frame + kFrameIdOffset, kFrameId);
  // The count already includes this frame.
  const bool last = frames_.size() == expected_;
  // The next offset is computed ahead: 256 + 28 + 300 gives 584. It holds only if another frame
  // follows, which is why Finish insists on the announced count.
  Store32LE(frame + kFrameNext,
            last ? 0u : static_cast<uint32_t>(offset + frame_header_size_ + frame_length));
  Store32LE(frame + kFramePrev, previous);
  Store32LE(frame + kFrameLength, static_cast<uint32_t>(frame_length));
  Store32LE(frame + kFrameMsgLength, static_cast<uint32_t>(body));
  Store32LE(frame + kFrameControlLengthOffset, static_cast<uint32_t>(m.control.size()));
  uint8_t* header = frame + frame_header_size_;
  Store32LE(header + kHeaderAttr, m.attr);
  // One byte less than the field, so a name always ends in a zero. The subject may fill its whole
  // field without one.
  CopyField(header + kHeaderFrom, kNameField - 1, m.from);
  CopyField(header + kHeaderTo, kNameField - 1, m.to);
  CopyField(header + kSubjectOffset, kSubjectSize, m.subject);
  Store32LE(header + kHeaderDateWritten, m.date_written);
  Store32LE(header + kHeaderDateArrived, m.date_written);
  Store32LE(header + kReplyToOffset, m.replyto);
  for (int k = 0; k < kReplySlots; ++k) Store32LE(header + kRepliesOffset + 4 * k, m.replies[k]);
  Store32LE(header + kHeaderUmsgid, m.umsgid);
  if (!Put(frame, buffer_.size()) || !Put(m.control.data(), m.control.size()) ||
      !Put(m.text.data(), m.text.size())) {
    return false;
  }
  if (m.frame_slack > 0) {
    buffer_.assign(m.frame_slack, 0);
    if (!Put(buffer_.data(), buffer_.size())) return false;
  }
  return true;
}

// Once the files are open, they are closed on success and failure alike, so a second call without
// a new Open returns false.
bool SquishStreamWriter::Finish(const std::vector<uint32_t>& index_order) {
  if (sqd_ == nullptr) return false;
  const size_t count = frames_.size();
  if (count != expected_ || (!index_order.empty() && index_order.size() != count)) failed_ = true;
  if (!failed_) {
    uint8_t record[kIndexRecordSize];
    for (size_t k = 0; k < count && !failed_; ++k) {
      const size_t n = index_order.empty() ? k : index_order[k];
      if (n >= count) {
        failed_ = true;
        break;
      }
      Store32LE(record + kIndexFrameOffsetOffset, frames_[n].offset);
      Store32LE(record + kIndexUmsgidOffset, frames_[n].umsgid);
      Store32LE(record + 8, frames_[n].hash);
      if (std::fwrite(record, 1, sizeof record, sqi_) != sizeof record) failed_ = true;
    }
  }
  if (!failed_) {
    uint8_t header[kBaseHeaderSize] = {};
    Store32LE(header + kBaseLength, kBaseHeaderSize);
    Store32LE(header + kBaseNumMsg, static_cast<uint32_t>(count));
    Store32LE(header + kBaseHighMsg, static_cast<uint32_t>(count));
    // One above the highest umsgid, not the last one added: 7, 3, 5 gives 8.
    Store32LE(header + kBaseUid, high_umsgid_ + 1);
    Store32LE(header + kBaseBeginFrame, count == 0 ? 0 : frames_.front().offset);
    Store32LE(header + kBaseLastFrame, count == 0 ? 0 : frames_.back().offset);
    Store32LE(header + kBaseEndFrame, static_cast<uint32_t>(position_));
    Store16LE(header + kBaseFrameHeaderSizeOffset, frame_header_size_);
    // Seeking back also flushes buffered frames, so a late write error can show here.
    if (std::fseek(sqd_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, sqd_) != sizeof header) {
      failed_ = true;
    }
  }
  // fclose writes out what is still buffered; a full disk may be noticed only now, so its result
  // counts.
  if (std::fclose(sqd_) != 0) failed_ = true;
  if (std::fclose(sqi_) != 0) failed_ = true;
  sqd_ = nullptr;
  sqi_ = nullptr;
  return !failed_;
}
