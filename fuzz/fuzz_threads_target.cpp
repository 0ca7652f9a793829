// Reads an arbitrary data file and index file pair the way the thread
// viewer does, then orders, checks and formats what it read, and checks:
//   - the read never writes: the data file's bytes are unchanged;
//   - a base that the reply-chain linker reads without complaint is read by
//     the viewer too (with keys, the viewer reads what that linker reads);
//   - the display order shows every message exactly once, chains at depth
//     0, and one thread start per thread;
//   - every line fits its buffer, ends in one line end, holds no control
//     byte but the colour codes' escapes, is valid UTF-8 where terminal
//     text was asked for, and keeps to the column limit;
//   - the checker reports nothing exactly when a plain re-statement of the
//     rules, written with maps, finds nothing wrong.
//
// Input: byte 0 chooses the run (bits 0-1: TimEd, Flat, Reply, Subj; bit 2:
// keys; bit 3: colour; bit 4: terminal text; bits 5-7: the column limit /
// 8, 0 for none), bytes 1-2 (little-endian) the index length n, then n
// bytes of index file, then the data file, which is read from a heap block
// of exactly its size so that the sanitizer sees any access past its end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/linker.h"
#include "base/scratch.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "link/kludge_scanner.h"
#include "link/thread_area.h"
#include "link/thread_check.h"
#include "link/thread_listing.h"
#include "link/thread_order.h"
#include "fuzz_support.h"

namespace {

const char kAreaTag[] = "FUZZ.AREA";

struct ReadCall {
  const char* index_path;
  FileHandle* index_file;
  bool keys;
  ThreadArea* area;
};

bool ReadBody(LinkRun* run, void* context) {
  ReadCall* call = static_cast<ReadCall*>(context);
  return ReadThreadArea(run, call->index_path, call->index_file, call->keys, TextHash(kAreaTag), call->area);
}

bool ReadOnce(const std::string& index_path, uint8_t* data, size_t size, bool keys, ThreadArea* area) {
  FileHandle index_file;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = data;
  run.view.length = size;
  ReadCall call = {index_path.c_str(), &index_file, keys, area};
  const bool ok = RunGuarded(&run, ReadBody, &call);
  index_file.Close();
  ReleaseScratch();
  return ok;
}

bool LinkerReads(int32_t link_type, const std::string& index_path, const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FileHandle index_file;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = copy.empty() ? nullptr : copy.data();
  run.view.length = size;
  int32_t changed = 0;
  int32_t total = 0;
  const bool ok = LinkMappedBase(link_type, &run, index_path.c_str(), &index_file, &changed, &total);
  index_file.Close();
  ReleaseScratch();
  return ok;
}

void CountFinding(void* context, const char* text) {
  FUZZ_CHECK(std::strlen(text) > 0);
  ++*static_cast<uint64_t*>(context);
}

// The checker's rules, once more, over maps: true when nothing is wrong.
bool PlainCheckFindsNothing(const ThreadArea& area, int32_t link_type) {
  std::map<uint32_t, const ThreadMessage*> by_id;
  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage& m = area.messages[i];
    // The base layer lets no repeated or zero umsgid through.
    FUZZ_CHECK(m.umsgid != 0 && by_id.emplace(m.umsgid, &m).second);
  }
  auto other = [&](uint32_t self, uint32_t value) -> const ThreadMessage* {
    if (value == 0 || value == self) return nullptr;
    auto it = by_id.find(value);
    return it == by_id.end() ? nullptr : it->second;
  };
  const int words = link_type == kLinkSubj ? 2 : 10;
  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage& m = area.messages[i];
    for (int w = 0; w < words; ++w) {
      const uint32_t v = w == 0 ? m.replyto : m.replies[w - 1];
      if (v != 0 && (v == m.umsgid || by_id.count(v) == 0)) return false;
    }
    const ThreadMessage* parent = other(m.umsgid, m.replyto);
    if (link_type == kLinkTimEd) {
      if (parent != nullptr) {
        const uint32_t* r = parent->replies;
        if (std::find(r, r + 9, m.umsgid) == r + 9 && std::find(r, r + 9, 0u) != r + 9) return false;
      }
      for (int k = 0; k < 9; ++k) {
        const ThreadMessage* answer = other(m.umsgid, m.replies[k]);
        if (answer != nullptr && answer->replyto != m.umsgid) return false;
      }
    } else {
      const ThreadMessage* next = other(m.umsgid, m.replies[0]);
      if (next != nullptr && next->replyto != m.umsgid) return false;
      if (parent != nullptr && parent->replies[0] != m.umsgid) return false;
    }
  }
  // A loop: following replyto for more steps than there are messages.
  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage* at = &area.messages[i];
    size_t steps = 0;
    while ((at = other(at->umsgid, at->replyto)) != nullptr) {
      if (++steps > area.count) return false;
    }
  }
  return true;
}

bool ValidUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    size_t n = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    if (n == 0 || *p > 0xF4) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += n + 1;
  }
  return true;
}

// Visible columns of a line: every byte that does not continue a UTF-8
// sequence, without the escape sequences of the colours and the line end.
unsigned VisibleColumns(const char* line, bool utf8) {
  unsigned columns = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0 && *p != '\n'; ++p) {
    if (*p == 0x1B) {
      while (*p != 0 && *p != 'm') ++p;
      if (*p == 0) break;
      continue;
    }
    if (!utf8 || (*p & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

void CheckListing(const ThreadArea& area, int32_t link_type, const ListingStyle& style) {
  ThreadOrder order;
  FUZZ_CHECK(OrderThreads(area, link_type, &order));
  FUZZ_CHECK(order.count == area.count);
  std::vector<uint8_t> seen(area.count, 0);
  uint32_t starts = 0;
  for (uint32_t i = 0; i < order.count; ++i) {
    const ThreadLine& line = order.lines[i];
    FUZZ_CHECK(line.message < area.count);
    FUZZ_CHECK(seen[line.message]++ == 0);
    if (link_type == kLinkTimEd) {
      FUZZ_CHECK(line.starts_thread == (line.depth == 0));
    } else {
      FUZZ_CHECK(line.depth == 0);
    }
    starts += line.starts_thread ? 1 : 0;
  }
  FUZZ_CHECK(starts == order.threads);
  if (order.count > 0) FUZZ_CHECK(order.lines[0].starts_thread);

  const ListingLayout layout = MeasureListing(area, style);
  char out[2 * kListingLineSize];
  for (uint32_t i = 0; i < order.count; ++i) {
    const size_t length = FormatThreadLine(area, order.lines[i], layout, style, out);
    FUZZ_CHECK(length > 0 && length < sizeof out);
    FUZZ_CHECK(std::strlen(out) == length);
    FUZZ_CHECK(out[length - 1] == '\n');
    // One line, or with keys two; no control character but the colours'
    // ESC, and no C1 control (0xC2 0x80-0x9F) in the UTF-8.
    size_t line_ends = 0;
    for (size_t k = 0; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(out[k]);
      if (c == '\n') {
        ++line_ends;
        continue;
      }
      FUZZ_CHECK(c >= 0x20 || (style.colour && c == 0x1B));
      FUZZ_CHECK(c != 0x7F);
      if (c == 0xC2 && k + 1 < length) FUZZ_CHECK(static_cast<unsigned char>(out[k + 1]) >= 0xA0);
    }
    FUZZ_CHECK(line_ends == (style.keys ? 2u : 1u));
    FUZZ_CHECK(ValidUtf8(out));
    if (style.columns != 0) {
      for (const char* line = out; *line != 0; line = std::strchr(line, '\n') + 1) {
        FUZZ_CHECK(VisibleColumns(line, true) <= style.columns);
      }
    }
  }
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
  ListingStyle style;
  style.keys = (input[0] & 4) != 0;
  style.colour = (input[0] & 8) != 0;
  style.columns = static_cast<unsigned>(input[0] >> 5) * 8;
  const FuzzBaseInput split = SplitFuzzBaseInput(input, input_size, 3, 1);
  const uint8_t* index = split.index;
  const size_t index_size = split.index_size;
  const uint8_t* original = split.base;
  const size_t size = split.base_size;

  ResetProgramState();
  const std::string index_path = FuzzScratchDir() + "/AREA.SQI";
  WriteFuzzFile(index_path, index, index_size);

  uint8_t* data = size > 0 ? new uint8_t[size] : nullptr;
  if (size > 0) std::memcpy(data, original, size);
  ThreadArea area;
  const bool read = ReadOnce(index_path, data, size, style.keys, &area);
  FUZZ_CHECK(size == 0 || std::memcmp(data, original, size) == 0);
  delete[] data;

  if (style.keys && LinkerReads(kLinkReply, index_path, original, size)) FUZZ_CHECK(read);
  if (!read) return 0;

  for (uint32_t i = 0; i + 1 < area.count; ++i) {
    FUZZ_CHECK(area.messages[area.by_umsgid[i]].umsgid < area.messages[area.by_umsgid[i + 1]].umsgid);
  }
  uint64_t counted = 0;
  uint64_t findings = 0;
  FUZZ_CHECK(CheckThreadLinks(area, link_type, CountFinding, &counted, &findings));
  FUZZ_CHECK(counted == findings);
  FUZZ_CHECK((findings == 0) == PlainCheckFindsNothing(area, link_type));
  CheckListing(area, link_type, style);
  return 0;
}
