// What both linkers share: the mapped base they work on, the steps every
// linker run begins with, the checked access to frames and headers, and the
// guarded region that turns a fault into the report of its phase.
//
// A linker body runs inside RunGuarded. It must keep objects with
// destructors out of its frames: a bus error inside the view jumps out of
// it. Every offset taken from the files is checked here before use.
#pragma once

#include <cstdint>

#include "base/squish_layout.h"
#include "common/file_handle.h"

// The data file as mapped: byte 0 is the SquishBaseHeader.
struct BaseView {
  uint8_t* data = nullptr;
  uint64_t length = 0;
};

// One linker run over one area.
struct LinkRun {
  const char* area_tag = "";
  BaseView view;
  uint32_t frame_header_size = 0;  // read (>= 28) when the first header is located
  bool updating = false;           // phase: false while reading, true once writing back
  // Compare only: the write-back stores nothing and the run stays in the
  // reading phase. It counts the messages whose words differ from those
  // the linker would write (in its changed count) and hands each to
  // differs, when set: now and would are the first `words` link words
  // (replyto, then the replies slots). For a read-only view, on which a
  // store would fault.
  bool compare_only = false;
  void (*differs)(void* context, uint32_t umsgid, const uint32_t* now, const uint32_t* would, int words) = nullptr;
  void* differs_context = nullptr;
};

enum class HeadResult {
  kFailed,  // reported; the linker returns false
  kEmpty,   // message_count < 1: nothing to do, the linker returns true
  kReady,   // the index records are in the work area
};

// The linker head. Sets *changed to 0 and *total to message_count; for an
// empty base returns kEmpty without opening the index. Otherwise opens the
// index at index_path into index_file, checks that it holds total records,
// reserves max(total, 500) x per_message_size bytes (at least 20) of the
// ScratchBuffer into *work, reads the index records into the last
// total x 12 bytes of the first total x per_message_size bytes of the block,
// and closes the index. An index whose umsgids are not all unique and
// non-zero is damage ("! Message base of %s is damaged", with a level-9
// detail naming the umsgid and its frames). Failures are reported here.
HeadResult BeginLinkerRun(LinkRun* run, const char* index_path, FileHandle* index_file,
                          uint32_t per_message_size, int32_t* changed, int32_t* total,
                          uint8_t** work);

// Where BeginLinkerRun put the index records: the record of message i is at
// IndexRecords(work, total, per_message_size) + 12 x i.
inline const uint8_t* IndexRecords(const uint8_t* work, int32_t total, uint32_t per_message_size) {
  return work + static_cast<uint64_t>(total) * (per_message_size - 12u);
}

// Reports "! Message base of %s is damaged" with the level-9 detail "! Frame
// shared by messages with umsgid=%s" ("%u and %u at offset 0x%08X"). The
// linkers call it when two messages next to each other in frame order have
// the same frame_offset: in a sound base no two index records name one
// frame, and two sets of links for one header would never settle.
void ReportSharedFrame(const LinkRun* run, int32_t frame_offset, uint32_t umsgid, uint32_t other_umsgid);

// The frame check that needs frame order. A frame must start at or after
// the end of the frame before it in the file (of the base header, for the
// first), and its message header and, when the pass reads it
// (reads_control), its control information must lie inside it: a frame
// ends frame_header_size + frame_length bytes after its start. Frames that
// overlap would share bytes: the link words of one would be bytes of
// another.
//
// FrameInPlace checks the frame at frame_offset whose header
// LocateMessageHeader has located at header, with *end the end of the
// frame before it; when it is in place, sets *end to its own end and
// returns true. It reports nothing: ReportFrameOutOfPlace does that.
inline bool FrameInPlace(const LinkRun* run, const uint8_t* header, int32_t frame_offset, bool reads_control,
                         uint64_t* end) {
  // Both length fields lie in the frame header, which LocateMessageHeader
  // found inside the view (frame_header_size >= 28); frame_offset >= 0.
  const uint8_t* frame = header - run->frame_header_size;
  const uint64_t frame_length = Load32LE(frame + kFrameLengthOffset);
  const uint64_t start = static_cast<uint64_t>(frame_offset);
  const uint64_t header_offset = start + run->frame_header_size;
  uint64_t used = kMessageHeaderSize;
  if (reads_control) {
    used += Load32LE(frame + kFrameControlLengthOffset);
    if (header_offset + used > run->view.length) return false;
  }
  if (start < *end || used > frame_length) return false;
  *end = header_offset + frame_length;
  return true;
}

// The frame before the one that FrameInPlace found out of place.
struct FrameBefore {
  uint64_t end = kBaseHeaderSize;  // where it ends
  bool is_frame = false;           // false: the base header
  uint32_t umsgid = 0;             // its message, when it is a frame
  int32_t frame_offset = 0;
};

// Reports why the frame of message umsgid, at frame_offset with its header
// at header, is out of place: it starts inside the frame before it ("!
// Message base of %s is damaged" with the level-9 detail "! Overlapping
// frames of messages with umsgid=%s", "%u at offset 0x%08X and %u at offset
// 0x%08X", the earlier frame first) or inside the base header ("! Frame
// inside the base header for message with umsgid=%s"), its control
// information runs past the end of the view (the fault of the run's phase,
// as LocateControl reports it), or it is too short for what is read of it
// ("! Frame too short for message with umsgid=%s"). The base header and
// the too-short reports carry the detail "%u at offset 0x%08X".
void ReportFrameOutOfPlace(LinkRun* run, const uint8_t* header, int32_t frame_offset, uint32_t umsgid,
                           bool reads_control, const FrameBefore& before);

// Checks the frame at frame_offset and returns its MessageHeader. Reports
// and returns null when the frame id or the header lies outside the view
// (the fault of the run's phase) or, while reading, the id is wrong
// ("! Message base of %s is damaged" with the level-9 detail naming umsgid
// and frame_offset). The updating phase checks the bounds only. The first
// call reads frame_header_size; below 28 the base is damaged (reported
// without detail), and a base header too short to hold it is a fault.
uint8_t* LocateMessageHeader(LinkRun* run, int32_t frame_offset, uint32_t umsgid);

// The control information behind a header from LocateMessageHeader, with
// its length in *length. Reports the fault of the run's phase and returns
// null when the declared region runs past the end of the view.
const uint8_t* LocateControl(LinkRun* run, const uint8_t* header, uint32_t* length);

// Enters the updating phase: the linker is about to write link words back.
// From here on a fault is "! Error updating area %s". (The test build of
// the program can pause here, at the point "updating".)
void BeginUpdating(LinkRun* run);

// Reports the fault of the run's phase: "! Error reading %s. Area is
// possibly damaged" or "! Error updating area %s".
void ReportFault(const LinkRun* run);

// Runs body(run, context) as the guarded region. Returns its result, or
// false after a bus error inside the view, which is reported by phase.
bool RunGuarded(LinkRun* run, bool (*body)(LinkRun* run, void* context), void* context);
