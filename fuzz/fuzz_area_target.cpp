// Links an arbitrary data file and index file pair, by both link families,
// and checks what the run did to the data file:
//   - no byte outside the replyto/replies words of the headers that the
//     index locates has changed (only replyto and replies[0] for Subj);
//   - every word written holds 0 or an umsgid of the area's index;
//   - the counts agree with the bytes: total is message_count, a run that
//     stopped while reading changed nothing, changed 0 means no byte
//     changed, and changed is the number of rewritten headers when the
//     headers lie apart;
//   - a run succeeds only when every frame starts behind the base header
//     and behind the end of the frame before it (its frame_length), each
//     holding its header and the control information that is read;
//   - for a base whose index names distinct, non-overlapping frames with
//     unique umsgids, a second run over the result changes nothing, and
//     (umsgids other than 0) the links form consistent threads.
//
// Input: byte 0 chooses the run (bits 0-1: TimEd, Flat, Reply, Subj; bit 2:
// fold look-alikes; bits 3-7: requested subject key length / 3), bytes 1-2
// (little-endian) the index length n, then n bytes of index file, then the
// data file. The data file is linked in a heap block of exactly its size, so
// that the sanitizer sees any access past its end; then the same pair is
// written as files and processed by ProcessArea, which must give the same
// bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/linker.h"
#include "base/scratch.h"
#include "base/squish_layout.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "link/kludge_scanner.h"
#include "link/subject_key.h"
#include "fuzz_support.h"

namespace {

const char kAreaTag[] = "FUZZ.AREA";

struct RunResult {
  bool ok = false;
  bool updating = false;
  int32_t changed = 0;
  int32_t total = 0;
};

RunResult LinkOnce(int32_t link_type, const std::string& index_path, uint8_t* data, size_t size) {
  FileHandle index_file;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = data;
  run.view.length = size;
  RunResult r;
  r.changed = -1;
  r.total = -1;
  r.ok = LinkMappedBase(link_type, &run, index_path.c_str(), &index_file, &r.changed, &r.total);
  r.updating = run.updating;
  index_file.Close();
  // A fresh block for every run, so that the sanitizer sees accesses past
  // the part of the work area a run asked for.
  ReleaseScratch();
  return r;
}

struct Located {
  uint64_t header;   // offset of the MessageHeader
  uint32_t umsgid;
};

void CheckThreads(int32_t link_type, const std::vector<Located>& located, const uint8_t* data) {
  std::map<uint32_t, std::vector<uint32_t>> words;  // umsgid -> replyto, replies[0..8]
  for (const Located& h : located) {
    std::vector<uint32_t>& w = words[h.umsgid];
    for (uint64_t k = 0; k < 10; ++k) w.push_back(Load32LE(data + h.header + kReplyToOffset + 4 * k));
  }
  // No message names itself, and following replyto from any message ends
  // at 0: reply cycles are broken in every link type.
  const int computed = link_type == kLinkSubj ? 2 : 10;
  for (const auto& [id, w] : words) {
    for (int k = 0; k < computed; ++k) FUZZ_CHECK(w[k] != id);
    size_t steps = 0;
    for (uint32_t cur = w[0]; cur != 0; cur = words[cur][0]) {
      FUZZ_CHECK(words.count(cur) == 1);
      FUZZ_CHECK(++steps <= words.size());
    }
  }
  if (link_type == kLinkTimEd) {
    // Each message lists the first nine (by umsgid) of those naming it.
    std::map<uint32_t, std::vector<uint32_t>> answers;
    for (const auto& [id, w] : words) {
      if (w[0] != 0) answers[w[0]].push_back(id);
    }
    for (const auto& [id, w] : words) {
      std::vector<uint32_t> listed = answers[id];
      listed.resize(9, 0);
      FUZZ_CHECK(std::equal(listed.begin(), listed.end(), w.begin() + 1));
    }
    return;
  }
  std::set<uint32_t> seen;
  for (const auto& [id, w] : words) {
    if (w[0] != 0) {
      FUZZ_CHECK(words.count(w[0]) == 1);
      FUZZ_CHECK(words[w[0]][1] == id);
      continue;
    }
    for (uint32_t cur = id; cur != 0; cur = words[cur][1]) {
      FUZZ_CHECK(seen.insert(cur).second);
      FUZZ_CHECK(words.count(cur) == 1);
    }
  }
  FUZZ_CHECK(seen.size() == words.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ResetProgramState();
  BuildKludgeTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  if (input_size < 3) return 0;
  const int32_t link_type = FuzzLinkType(input[0]);
  const bool fold = (input[0] & 4) != 0;
  const int32_t requested = (input[0] >> 3) * 3;
  const FuzzBaseInput split = SplitFuzzBaseInput(input, input_size, 3, 1);
  const uint8_t* index = split.index;
  const size_t index_size = split.index_size;
  const uint8_t* original = split.base;
  const size_t size = split.base_size;

  ResetProgramState();
  InitSubjectKeys(requested, fold);
  const std::string index_path = FuzzScratchDir() + "/AREA.SQI";
  WriteFuzzFile(index_path, index, index_size);

  std::vector<uint8_t> before(original, original + size);
  uint8_t* data = size > 0 ? new uint8_t[size] : nullptr;
  if (size > 0) std::memcpy(data, original, size);

  const RunResult first = LinkOnce(link_type, index_path, data, size);

  // What the base header and the index say, read the way the format
  // defines it.
  const bool has_count = size >= kBaseMessageCountOffset + 4;
  const int32_t message_count = has_count ? static_cast<int32_t>(Load32LE(original + kBaseMessageCountOffset)) : 0;
  const uint32_t fhs = size >= kBaseHeaderMinLength ? Load16LE(original + kBaseFrameHeaderSizeOffset) : 0;

  FUZZ_CHECK(first.changed >= 0);
  if (has_count) FUZZ_CHECK(first.total == message_count);
  if (first.total >= 1) FUZZ_CHECK(first.changed <= first.total);
  if (first.total < 1) FUZZ_CHECK(first.changed == 0);

  const bool unchanged = size == 0 || std::memcmp(data, before.data(), size) == 0;
  if (!first.ok && !first.updating) FUZZ_CHECK(unchanged);
  if (first.changed == 0) FUZZ_CHECK(unchanged);
  if (message_count < 1) FUZZ_CHECK(unchanged && first.ok == has_count);

  // The headers the index locates, and the umsgids of the area.
  const uint64_t records = message_count > 0 ? std::min<uint64_t>(message_count, index_size / kIndexRecordSize) : 0;
  const bool index_complete = message_count > 0 && records == static_cast<uint64_t>(message_count);
  std::vector<Located> located;
  std::set<uint32_t> umsgids;
  bool sound = index_complete && fhs >= kFrameHeaderMinSize;
  std::vector<std::pair<uint64_t, uint64_t>> frames;  // [start, end)
  // Each located frame as its frame_length gives it: [start, end), and
  // whether it holds its header (and, for the reply-chain types, its
  // control information).
  std::vector<std::pair<uint64_t, uint64_t>> declared;
  bool frames_hold_their_parts = true;
  for (uint64_t i = 0; i < records; ++i) {
    const uint8_t* rec = index + i * kIndexRecordSize;
    const int32_t fo = static_cast<int32_t>(Load32LE(rec + kIndexFrameOffsetOffset));
    const uint32_t umsgid = Load32LE(rec + kIndexUmsgidOffset);
    if (!umsgids.insert(umsgid).second) sound = false;
    if (fo < 0 || static_cast<uint64_t>(fo) + 4 > size ||
        Load32LE(original + fo + kFrameIdOffset) != kFrameId) {
      sound = false;
      continue;
    }
    const uint64_t header = static_cast<uint64_t>(fo) + fhs;
    if (fhs < kFrameHeaderMinSize || header + kMessageHeaderSize > size) {
      sound = false;
      continue;
    }
    located.push_back({header, umsgid});
    const uint64_t control_length = Load32LE(original + fo + kFrameControlLengthOffset);
    const uint64_t frame_length = Load32LE(original + fo + kFrameLengthOffset);
    const uint64_t used = kMessageHeaderSize + (link_type == kLinkSubj ? 0 : control_length);
    if (used > frame_length) frames_hold_their_parts = false;
    declared.push_back({static_cast<uint64_t>(fo), header + frame_length});
    const uint64_t end = header + kMessageHeaderSize + control_length;
    if (end > size || static_cast<uint64_t>(fo) < kBaseHeaderMinLength) sound = false;
    frames.push_back({static_cast<uint64_t>(fo), end});
  }
  std::sort(frames.begin(), frames.end());
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].first < frames[i - 1].second) sound = false;
  }
  // A run that succeeded found every frame behind the base header and
  // behind the end of the frame before it, each holding what was read.
  std::sort(declared.begin(), declared.end());
  bool frames_apart = frames_hold_their_parts;
  for (size_t i = 0; i < declared.size(); ++i) {
    const uint64_t before_end = i == 0 ? kBaseHeaderSize : declared[i - 1].second;
    if (declared[i].first < before_end) frames_apart = false;
  }
  if (first.ok && first.total >= 1) FUZZ_CHECK(frames_apart && located.size() == records);

  // Bytes that a linker may write.
  const uint64_t link_bytes = link_type == kLinkSubj ? 8 : 4u + 4u * kReplySlots;
  std::vector<uint8_t> allowed(size, 0);
  for (const Located& h : located) {
    for (uint64_t b = 0; b < link_bytes; ++b) allowed[h.header + kReplyToOffset + b] = 1;
  }
  for (size_t b = 0; b < size; ++b) {
    if (data[b] != before[b]) FUZZ_CHECK(allowed[b]);
  }

  // Values written. Two headers whose link words overlap out of step can
  // leave a mix of two values in a word; only check when they keep step.
  std::vector<uint64_t> starts;
  for (const Located& h : located) starts.push_back(h.header);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  bool in_step = true;
  bool apart = true;
  for (size_t i = 1; i < starts.size(); ++i) {
    const uint64_t gap = starts[i] - starts[i - 1];
    if (gap < link_bytes) {
      apart = false;
      if (gap % 4 != 0) in_step = false;
    }
  }
  if (in_step) {
    for (uint64_t start : starts) {
      for (uint64_t w = 0; w < link_bytes; w += 4) {
        const uint64_t at = start + kReplyToOffset + w;
        const uint32_t now = Load32LE(data + at);
        if (now != Load32LE(before.data() + at)) FUZZ_CHECK(now == 0 || umsgids.count(now) == 1);
      }
    }
  }

  // changed counts rewritten headers: with every header apart from the
  // others and each named once, it is the number whose link words differ.
  if (first.ok && apart && located.size() == starts.size() && located.size() == records) {
    int32_t differing = 0;
    for (uint64_t start : starts) {
      const uint64_t at = start + kReplyToOffset;
      if (std::memcmp(data + at, before.data() + at, link_bytes) != 0) ++differing;
    }
    FUZZ_CHECK(first.changed == differing);
  }

  // The same pair as files, through the area processing (open, map, link,
  // commit): the same bytes come out, and the area counts as relinked
  // exactly when the run succeeded with changed >= 1.
  {
    const std::string stem = FuzzScratchDir() + "/AREA";
    WriteFuzzFile(stem + ".SQD", original, size);
    AreaEntry* entry = NewAreaEntry(kAreaTag, stem.c_str(), kLinkNone);
    FUZZ_CHECK(entry != nullptr);
    DefaultLinkType = link_type;
    const bool relinked = ProcessArea(entry, nullptr, true) == AreaOutcome::kRelinked;
    FreeAreaEntry(entry);
    ReleaseScratch();
    DefaultLinkType = kLinkReply;
    FUZZ_CHECK(relinked == (first.ok && first.changed >= 1));
    const std::string processed = ReadFuzzFile(stem + ".SQD");
    FUZZ_CHECK(processed.size() == size);
    FUZZ_CHECK(size == 0 || std::memcmp(processed.data(), data, size) == 0);
  }

  // In a sound base with umsgids other than 0, the links form threads: in
  // Flat, Reply and Subj every message lies on exactly one chain, each
  // message's replyto naming the one whose replies[0] names it; in TimEd
  // each message lists the first nine of the answers naming it. No message
  // names itself and no replyto loops, whatever cycles the answers form.
  if (sound && first.ok && umsgids.count(0) == 0) CheckThreads(link_type, located, data);

  // A second run over a sound result finds nothing to do.
  if (sound && first.ok) {
    std::vector<uint8_t> after_first(data, data + size);
    const RunResult second = LinkOnce(link_type, index_path, data, size);
    FUZZ_CHECK(second.ok);
    FUZZ_CHECK(second.changed == 0);
    FUZZ_CHECK(std::memcmp(data, after_first.data(), size) == 0);
  }

  delete[] data;
  return 0;
}
