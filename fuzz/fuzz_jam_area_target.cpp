// Links an arbitrary Jam header file and index, by every link type, and
// checks what the run did to the header file:
//   - the run succeeds exactly when the base is sound by the format's rules
//     (fuzz_jam_format.h) and no live header's subfields are broken; a run
//     that failed while reading changed nothing;
//   - no byte changed but the three link words of live headers and the base
//     header's ModCounter, which goes up by one exactly when a header
//     changed;
//   - every word written holds 0 or the number of a live message; total is
//     the number of live messages, changed the number of live headers whose
//     words differ;
//   - the words form the relation's shapes: no message names itself and no
//     ReplyTo loops; TimEd: Reply1st is the lowest of the messages whose
//     ReplyTo names the message, ReplyNext the next higher one with the same
//     ReplyTo (0 after the last), every answer on its parent's list; Flat,
//     Reply, Subj: every message lies on exactly one chain, ReplyTo naming
//     the message whose Reply1st names it, ReplyNext 0, and Subj's chains
//     ascend;
//   - a second run changes nothing;
//   - the same files through the area processing give the same bytes.
//
// Input: byte 0 chooses the run (bits 0-1: TimEd, Flat, Reply, Subj; bit 2:
// fold look-alikes; bits 3-7: requested subject key length / 3), bytes 1-2
// (little-endian) the index length n, bytes 3-6 the text file's size, then
// n bytes of index file, then the header file, which is linked in a heap
// block of exactly its size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/jam_base.h"
#include "base/scratch.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "link/kludge_scanner.h"
#include "link/reply_chains.h"
#include "link/subject_key.h"
#include "link/subject_link.h"
#include "fuzz_jam_format.h"
#include "fuzz_support.h"

namespace {

const char kAreaTag[] = "FUZZ.JAM";

struct RunResult {
  bool ok = false;
  bool updating = false;
  int32_t changed = -1;
  int32_t total = -1;
};

struct Call {
  int32_t link_type;
  const JamRunFiles* files;
  RunResult* result;
};

// The area processing's body: the linker, then ModCounter when a header
// changed.
bool Body(LinkRun* run, void* context) {
  Call* call = static_cast<Call*>(context);
  RunResult* r = call->result;
  const bool linked = call->link_type == kLinkSubj
                          ? LinkJamSubjects(run, *call->files, &r->changed, &r->total)
                          : LinkJamReplyChains(call->link_type, run, *call->files, &r->changed, &r->total);
  if (!linked) return false;
  return r->changed < 1 || CountJamUpdate(run);
}

RunResult LinkOnce(int32_t link_type, const std::string& index_path, uint64_t text_size, uint8_t* data,
                   size_t size) {
  FileHandle index_file;
  JamRunFiles files;
  files.index_path = index_path.c_str();
  files.index_file = &index_file;
  files.text_size = text_size;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = data;
  run.view.length = size;
  RunResult r;
  Call call = {link_type, &files, &r};
  r.ok = RunGuarded(&run, Body, &call);
  r.updating = run.updating;
  index_file.Close();
  ReleaseScratch();
  return r;
}

struct Words {
  uint32_t reply_to, reply_1st, reply_next;
};

void CheckShapes(int32_t link_type, const std::map<uint32_t, Words>& words) {
  for (const auto& [number, w] : words) {
    FUZZ_CHECK(w.reply_to != number && w.reply_1st != number && w.reply_next != number);
    size_t steps = 0;
    for (uint32_t at = w.reply_to; at != 0; at = words.at(at).reply_to) {
      FUZZ_CHECK(words.count(at) == 1);
      FUZZ_CHECK(++steps <= words.size());
    }
  }
  if (link_type == kLinkTimEd) {
    std::map<uint32_t, std::vector<uint32_t>> answers;  // ascending numbers
    for (const auto& [number, w] : words) {
      if (w.reply_to != 0) answers[w.reply_to].push_back(number);
    }
    for (const auto& [number, w] : words) {
      const auto own = answers.find(number);
      FUZZ_CHECK(w.reply_1st == (own == answers.end() ? 0u : own->second.front()));
      if (w.reply_to == 0) {
        FUZZ_CHECK(w.reply_next == 0);
        continue;
      }
      const std::vector<uint32_t>& siblings = answers[w.reply_to];
      const auto at = std::find(siblings.begin(), siblings.end(), number);
      FUZZ_CHECK(w.reply_next == (at + 1 == siblings.end() ? 0u : *(at + 1)));
    }
    return;
  }
  std::set<uint32_t> seen;
  for (const auto& [number, w] : words) {
    FUZZ_CHECK(w.reply_next == 0);
    if (w.reply_to != 0) {
      FUZZ_CHECK(words.at(w.reply_to).reply_1st == number);
      continue;
    }
    for (uint32_t at = number; at != 0; at = words.at(at).reply_1st) {
      FUZZ_CHECK(words.count(at) == 1);
      FUZZ_CHECK(seen.insert(at).second);
      const uint32_t next = words.at(at).reply_1st;
      if (next != 0) {
        FUZZ_CHECK(words.count(next) == 1 && words.at(next).reply_to == at);
        if (link_type == kLinkSubj) FUZZ_CHECK(next > at);
      }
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
  if (input_size < 7) return 0;
  const int32_t link_type = FuzzLinkType(input[0]);
  const bool fold = (input[0] & 4) != 0;
  const int32_t requested = (input[0] >> 3) * 3;
  const uint64_t text_size = Load32LE(input + 3);
  const FuzzBaseInput split = SplitFuzzBaseInput(input, input_size, 7, 1);
  const uint8_t* index = split.index;
  const size_t index_size = split.index_size;
  const uint8_t* original = split.base;
  const size_t size = split.base_size;

  ResetProgramState();
  InitSubjectKeys(requested, fold);
  const std::string stem = FuzzScratchDir() + "/AREA";
  const std::string index_path = stem + ".jdx";
  WriteFuzzFile(index_path, index, index_size);
  uint8_t* data = new uint8_t[size > 0 ? size : 1];
  if (size > 0) std::memcpy(data, original, size);

  // What the format says of the base.
  const JamFormatReading expected = ReadJamAsFormat(original, size, index, index_size, text_size);
  bool sound = !expected.damaged;
  for (uint64_t message : expected.live) {
    if (sound && ReadJamFieldsAsFormat(original + JamHeaderOffsetOf(message)).broken) sound = false;
  }
  std::set<uint32_t> numbers;
  for (uint64_t message : expected.live) numbers.insert(JamNumberOf(message));

  const RunResult first = LinkOnce(link_type, index_path, text_size, data, size);
  FUZZ_CHECK(first.ok == sound);
  FUZZ_CHECK(first.changed >= 0);
  const bool unchanged = size == 0 || std::memcmp(data, original, size) == 0;
  if (!first.ok && !first.updating) FUZZ_CHECK(unchanged);
  if (first.ok) FUZZ_CHECK(first.total == static_cast<int32_t>(expected.live.size()));
  if (first.ok && first.changed == 0) FUZZ_CHECK(unchanged);

  // Only the live headers' link words and ModCounter change.
  std::vector<uint8_t> allowed(size, 0);
  for (uint64_t message : expected.live) {
    const uint64_t at = JamHeaderOffsetOf(message) + kJamReplyToOffset;
    if (at + 12 <= size) std::fill(allowed.begin() + at, allowed.begin() + at + 12, 1);
  }
  if (size >= kJamBaseHeaderSize) std::fill(allowed.begin() + kJamModCounterOffset, allowed.begin() + kJamModCounterOffset + 4, 1);
  for (size_t b = 0; b < size; ++b) {
    if (data[b] != original[b]) FUZZ_CHECK(allowed[b]);
  }

  if (first.ok && !expected.live.empty()) {
    std::map<uint32_t, Words> words;
    int32_t differing = 0;
    for (uint64_t message : expected.live) {
      const uint8_t* h = data + JamHeaderOffsetOf(message);
      const Words w = {Load32LE(h + kJamReplyToOffset), Load32LE(h + kJamReply1stOffset),
                       Load32LE(h + kJamReplyNextOffset)};
      for (uint32_t v : {w.reply_to, w.reply_1st, w.reply_next}) FUZZ_CHECK(v == 0 || numbers.count(v) == 1);
      words[JamNumberOf(message)] = w;
      const uint64_t at = JamHeaderOffsetOf(message) + kJamReplyToOffset;
      if (std::memcmp(data + at, original + at, 12) != 0) ++differing;
    }
    FUZZ_CHECK(first.changed == differing);
    const uint32_t counter = Load32LE(original + kJamModCounterOffset);
    FUZZ_CHECK(Load32LE(data + kJamModCounterOffset) == (first.changed > 0 ? counter + 1u : counter));
    CheckShapes(link_type, words);

    // A second run over the result finds nothing to do.
    std::vector<uint8_t> after_first(data, data + size);
    const RunResult second = LinkOnce(link_type, index_path, text_size, data, size);
    FUZZ_CHECK(second.ok && second.changed == 0);
    FUZZ_CHECK(std::memcmp(data, after_first.data(), size) == 0);
  }

  // The same files through the area processing: the same bytes, relinked
  // exactly when the run succeeded with changed >= 1. The text file is
  // given the size the input names (a sparse file).
  {
    WriteFuzzFile(stem + ".jhr", original, size);
    WriteFuzzFile(stem + ".jdt", "", 0);
    if (text_size > 0 && truncate((stem + ".jdt").c_str(), static_cast<off_t>(text_size)) != 0) FUZZ_CHECK(false);
    AreaEntry* entry = NewAreaEntry(kAreaTag, stem.c_str(), kLinkNone);
    FUZZ_CHECK(entry != nullptr);
    DefaultLinkType = link_type;
    const AreaOutcome outcome = ProcessArea(entry, nullptr, true);
    FreeAreaEntry(entry);
    ReleaseScratch();
    DefaultLinkType = kLinkReply;
    FUZZ_CHECK((outcome == AreaOutcome::kRelinked) == (first.ok && first.changed >= 1));
    FUZZ_CHECK((outcome == AreaOutcome::kFailed) == !first.ok);
    const std::string processed = ReadFuzzFile(stem + ".jhr");
    FUZZ_CHECK(processed.size() == size);
    FUZZ_CHECK(size == 0 || std::memcmp(processed.data(), data, size) == 0);
  }

  delete[] data;
  return 0;
}
