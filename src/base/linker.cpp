#include "base/linker.h"

#include <cstdio>
#include <utility>

#include "base/scratch.h"
#include "base/seam.h"
#include "base/squish_layout.h"
#include "platform/file.h"
#include "platform/mapping.h"
#include "log/log.h"

namespace {

// Every work area is sized for at least this many messages, so that small
// areas share one block.
constexpr uint64_t kMinWorkMessages = 500;

bool InView(const LinkRun* run, uint64_t offset, uint64_t size) {
  return offset <= run->view.length && size <= run->view.length - offset;
}

// Reads frame_header_size from the base header, the first time a message
// header is located (after the index is read and the first frame checked).
bool ReadFrameHeaderSize(LinkRun* run) {
  if (!InView(run, kBaseFrameHeaderSizeOffset, 2)) {
    ReportFault(run);
    return false;
  }
  const uint32_t size = Load16LE(run->view.data + kBaseFrameHeaderSizeOffset);
  if (size < kFrameHeaderMinSize) {
    // The header words would land on other fields: not a Squish base.
    LogMessage(1, "! Message base of %s is damaged", run->area_tag);
    return false;
  }
  run->frame_header_size = size;
  return true;
}

// "! Message base of %s is damaged" with a level-9 detail line: detail_format
// (taking the text made from the detail's own format and values).
void ReportDamage(const LinkRun* run, const char* detail_format, const char* detail) {
  LogMessage(1, "! Message base of %s is damaged", run->area_tag);
  LogMessage(9, detail_format, detail);
}

uint32_t UmsgidOf(const uint8_t* records, uint64_t i) {
  return Load32LE(records + i * kIndexRecordSize + kIndexUmsgidOffset);
}

uint32_t FrameOffsetOf(const uint8_t* records, uint64_t i) {
  return Load32LE(records + i * kIndexRecordSize + kIndexFrameOffsetOffset);
}

// Reports the first of the two records that hold umsgid (the zero report
// for 0, the duplicate report naming both frames otherwise).
void ReportUmsgid(const LinkRun* run, const uint8_t* records, uint64_t count, uint32_t umsgid) {
  uint64_t first = 0;
  while (first < count && UmsgidOf(records, first) != umsgid) ++first;
  char detail[64];
  if (umsgid == 0) {
    std::snprintf(detail, sizeof detail, "0x%08X", FrameOffsetOf(records, first));
    ReportDamage(run, "! Zero umsgid for message at offset %s", detail);
    return;
  }
  uint64_t second = first + 1;
  while (second < count && UmsgidOf(records, second) != umsgid) ++second;
  std::snprintf(detail, sizeof detail, "%u at offsets 0x%08X and 0x%08X", umsgid, FrameOffsetOf(records, first),
                FrameOffsetOf(records, second));
  ReportDamage(run, "! Two messages with umsgid=%s", detail);
}

// Sorts count words in ascending order, by three passes of 11 bits each
// between words and buffer (count words); returns where the result is.
const uint32_t* SortWords(uint32_t* words, uint32_t* buffer, uint64_t count) {
  uint32_t* from = words;
  uint32_t* to = buffer;
  for (int shift = 0; shift < 32; shift += 11) {
    uint64_t start[2048] = {};
    for (uint64_t i = 0; i < count; ++i) ++start[(from[i] >> shift) & 2047];
    uint64_t sum = 0;
    for (uint64_t& bucket : start) {
      const uint64_t size = bucket;
      bucket = sum;
      sum += size;
    }
    for (uint64_t i = 0; i < count; ++i) to[start[(from[i] >> shift) & 2047]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

// Links name messages by umsgid, and 0 means "no link": in a sound base
// every umsgid is unique and non-zero. Squish keeps its index in ascending
// umsgid order, so one pass over it usually proves that; an index in any
// other order has its umsgids copied into spare (2 x count words) and
// sorted. Reports the damage and returns false otherwise.
bool CheckUmsgids(const LinkRun* run, const uint8_t* records, uint64_t count, uint32_t* spare) {
  uint32_t previous = 0;
  uint64_t i = 0;
  for (; i < count; ++i) {
    const uint32_t umsgid = UmsgidOf(records, i);
    if (umsgid <= previous) break;
    previous = umsgid;
  }
  if (i == count) return true;
  for (i = 0; i < count; ++i) spare[i] = UmsgidOf(records, i);
  const uint32_t* sorted = SortWords(spare, spare + count, count);
  for (i = 0; i < count; ++i) {
    if (sorted[i] == 0 || (i > 0 && sorted[i] == sorted[i - 1])) {
      ReportUmsgid(run, records, count, sorted[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

void ReportSharedFrame(const LinkRun* run, int32_t frame_offset, uint32_t umsgid, uint32_t other_umsgid) {
  // The lower umsgid first: records of one frame meet in either order.
  if (other_umsgid < umsgid) std::swap(umsgid, other_umsgid);
  char detail[64];
  std::snprintf(detail, sizeof detail, "%u and %u at offset 0x%08X", umsgid, other_umsgid,
                static_cast<uint32_t>(frame_offset));
  ReportDamage(run, "! Frame shared by messages with umsgid=%s", detail);
}

void BeginUpdating(LinkRun* run) {
  run->updating = true;
  TestSeamReached("updating", run->area_tag);
}

void ReportFault(const LinkRun* run) {
  if (run->updating) {
    LogMessage(1, "! Error updating area %s", run->area_tag);
  } else {
    LogMessage(1, "! Error reading %s. Area is possibly damaged", run->area_tag);
  }
}

HeadResult BeginLinkerRun(LinkRun* run, const char* index_path, FileHandle* index_file,
                          uint32_t per_message_size, int32_t* changed, int32_t* total,
                          uint8_t** work) {
  *changed = 0;
  *total = 0;
  if (!InView(run, kBaseMessageCountOffset, 4)) {
    ReportFault(run);
    return HeadResult::kFailed;
  }
  *total = static_cast<int32_t>(Load32LE(run->view.data + kBaseMessageCountOffset));
  if (*total < 1) return HeadResult::kEmpty;

  const uint64_t count = static_cast<uint64_t>(*total);
  const uint64_t index_bytes = count * kIndexRecordSize;
  if (!index_file->OpenWithRetry(index_path, FileAccess::kRead, true)) return HeadResult::kFailed;
  // A count the index cannot hold is damage, not a reason to reserve memory.
  uint64_t index_size = 0;
  if (!PlatformFileSize(index_file->handle(), &index_size) || index_size < index_bytes) {
    LogMessage(1, "! Error reading index file %s", index_path);
    return HeadResult::kFailed;
  }
  const uint64_t slots = count < kMinWorkMessages ? kMinWorkMessages : count;
  uint8_t* block = ReserveScratch(slots * per_message_size);
  if (block == nullptr) return HeadResult::kFailed;

  uint8_t* records = block + count * (per_message_size - kIndexRecordSize);
  int64_t got = PlatformReadFully(index_file->handle(), records, index_bytes);
  if (got < 0 || static_cast<uint64_t>(got) != index_bytes) {
    LogMessage(1, "! Error reading index file %s", index_path);
    return HeadResult::kFailed;
  }
  index_file->Close();
  // The front of the block is free until the linker builds its records; a
  // per_message_size of at least 20 leaves two words per message there.
  if (!CheckUmsgids(run, records, count, reinterpret_cast<uint32_t*>(block))) return HeadResult::kFailed;
  *work = block;
  return HeadResult::kReady;
}

uint8_t* LocateMessageHeader(LinkRun* run, int32_t frame_offset, uint32_t umsgid) {
  if (frame_offset < 0 || !InView(run, static_cast<uint64_t>(frame_offset), 4)) {
    ReportFault(run);
    return nullptr;
  }
  uint8_t* frame = run->view.data + frame_offset;
  // The ids were checked while reading, and no frame overlaps another
  // (FrameInPlace): writing back checks bounds only.
  if (!run->updating && Load32LE(frame + kFrameIdOffset) != kFrameId) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%u at offset 0x%08X", umsgid, static_cast<uint32_t>(frame_offset));
    ReportDamage(run, "! Bad frame for message with umsgid=%s", detail);
    return nullptr;
  }
  if (run->frame_header_size == 0 && !ReadFrameHeaderSize(run)) return nullptr;
  const uint64_t header_offset = static_cast<uint64_t>(frame_offset) + run->frame_header_size;
  if (!InView(run, header_offset, kMessageHeaderSize)) {
    ReportFault(run);
    return nullptr;
  }
  return run->view.data + header_offset;
}

void ReportFrameOutOfPlace(LinkRun* run, const uint8_t* header, int32_t frame_offset, uint32_t umsgid,
                           bool reads_control, const FrameBefore& before) {
  char detail[80];
  if (static_cast<uint64_t>(frame_offset) < before.end) {
    if (before.is_frame) {
      std::snprintf(detail, sizeof detail, "%u at offset 0x%08X and %u at offset 0x%08X", before.umsgid,
                    static_cast<uint32_t>(before.frame_offset), umsgid, static_cast<uint32_t>(frame_offset));
      ReportDamage(run, "! Overlapping frames of messages with umsgid=%s", detail);
    } else {
      std::snprintf(detail, sizeof detail, "%u at offset 0x%08X", umsgid, static_cast<uint32_t>(frame_offset));
      ReportDamage(run, "! Frame inside the base header for message with umsgid=%s", detail);
    }
    return;
  }
  uint32_t length = 0;
  if (reads_control && LocateControl(run, header, &length) == nullptr) return;
  std::snprintf(detail, sizeof detail, "%u at offset 0x%08X", umsgid, static_cast<uint32_t>(frame_offset));
  ReportDamage(run, "! Frame too short for message with umsgid=%s", detail);
}

const uint8_t* LocateControl(LinkRun* run, const uint8_t* header, uint32_t* length) {
  // control_length lies in the frame header, which frame_header_size >= 28
  // keeps inside the checked region before the message header.
  const uint8_t* frame = header - run->frame_header_size;
  const uint32_t control_length = Load32LE(frame + kFrameControlLengthOffset);
  const uint64_t offset = static_cast<uint64_t>(header - run->view.data) + kMessageHeaderSize;
  if (!InView(run, offset, control_length)) {
    ReportFault(run);
    return nullptr;
  }
  *length = control_length;
  return run->view.data + offset;
}

namespace {

struct GuardedCall {
  LinkRun* run;
  bool (*body)(LinkRun*, void*);
  void* context;
  bool result;
};

void CallBody(void* p) {
  GuardedCall* call = static_cast<GuardedCall*>(p);
  call->result = call->body(call->run, call->context);
}

}  // namespace

bool RunGuarded(LinkRun* run, bool (*body)(LinkRun* run, void* context), void* context) {
  GuardedCall call = {run, body, context, false};
  if (!PlatformRunCatchingViewFaults(run->view.data, run->view.length, CallBody, &call)) {
    ReportFault(run);
    return false;
  }
  return call.result;
}
