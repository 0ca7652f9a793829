// Reads an arbitrary Jam header file and index file the way the thread
// viewer does, then compares, orders, checks and formats what it read, and
// checks:
//   - neither the read nor the compare-only linker runs write: the header
//     file's bytes are unchanged;
//   - a compare-only run finds exactly the messages that a linking run of
//     the same link type changes, and fails exactly when that run fails;
//   - a base that the reply-chain linker links without complaint is read
//     by the viewer too (with keys, the viewer reads what that linker
//     reads);
//   - the viewer's numbers are the live messages' numbers, ascending and
//     non-zero; the display order shows every message exactly once;
//   - the checker's count is the number of findings it hands on;
//   - every line ends in one line end (two with keys), holds no control
//     byte but the colours' escapes and is valid UTF-8 within its columns.
//
// Input: byte 0 chooses the run (bits 0-1: TimEd, Flat, Reply, Subj; bit 2:
// keys; bit 3: colour; bits 5-7: the column limit / 8, 0 for none), bytes
// 1-2 (little-endian) the index length n, then n bytes of index file, then
// the header file, read from a heap block of exactly its size. The text
// file is taken to be 64 KiB long.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/linker.h"
#include "base/scratch.h"
#include "config/area_table.h"
#include "driver/process_jam_area.h"
#include "link/kludge_scanner.h"
#include "link/thread_check.h"
#include "link/thread_jam_area.h"
#include "link/thread_listing.h"
#include "link/thread_order.h"
#include "fuzz_support.h"

namespace {

const char kAreaTag[] = "FUZZ.JAM";
constexpr uint64_t kTextSize = 65536;

struct ReadCall {
  const JamRunFiles* files;
  bool keys;
  ThreadArea* area;
};

bool ReadBody(LinkRun* run, void* context) {
  ReadCall* call = static_cast<ReadCall*>(context);
  return ReadJamThreadArea(run, *call->files, call->keys, TextHash(kAreaTag), call->area);
}

JamRunFiles Files(const std::string& index_path, FileHandle* index_file) {
  JamRunFiles files;
  files.index_path = index_path.c_str();
  files.index_file = index_file;
  files.text_size = kTextSize;
  return files;
}

bool ReadOnce(const std::string& index_path, uint8_t* data, size_t size, bool keys, ThreadArea* area) {
  FileHandle index_file;
  const JamRunFiles files = Files(index_path, &index_file);
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = data;
  run.view.length = size;
  ReadCall call = {&files, keys, area};
  const bool ok = RunGuarded(&run, ReadBody, &call);
  index_file.Close();
  ReleaseScratch();
  return ok;
}

// A linker run over data (compare-only or not); *changed its count.
bool LinkOnce(int32_t link_type, bool compare_only, const std::string& index_path, uint8_t* data, size_t size,
              int32_t* changed) {
  FileHandle index_file;
  const JamRunFiles files = Files(index_path, &index_file);
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = data;
  run.view.length = size;
  run.compare_only = compare_only;
  int32_t total = 0;
  const bool ok = LinkMappedJamBase(link_type, &run, files, changed, &total);
  index_file.Close();
  ReleaseScratch();
  return ok;
}

void CountFinding(void* context, const char* text) {
  FUZZ_CHECK(std::strlen(text) > 0);
  ++*static_cast<uint64_t*>(context);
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

unsigned VisibleColumns(const char* line) {
  unsigned columns = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p != 0 && *p != '\n'; ++p) {
    if (*p == 0x1B) {
      while (*p != 0 && *p != 'm') ++p;
      if (*p == 0) break;
      continue;
    }
    if ((*p & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

void CheckListing(const ThreadArea& area, int32_t link_type, const ListingStyle& style) {
  ThreadOrder order;
  FUZZ_CHECK(OrderThreads(area, link_type, &order));
  FUZZ_CHECK(order.count == area.count);
  // A Jam tree marks nothing: its lists have no limit.
  FUZZ_CHECK(order.unlisted == 0);
  std::vector<uint8_t> seen(area.count, 0);
  for (uint32_t i = 0; i < order.count; ++i) {
    FUZZ_CHECK(order.lines[i].message < area.count);
    FUZZ_CHECK(seen[order.lines[i].message]++ == 0);
  }
  const ListingLayout layout = MeasureListing(area, style);
  char out[2 * kListingLineSize];
  for (uint32_t i = 0; i < order.count; ++i) {
    const size_t length = FormatThreadLine(area, order.lines[i], layout, style, out);
    FUZZ_CHECK(length > 0 && length < sizeof out && std::strlen(out) == length && out[length - 1] == '\n');
    size_t line_ends = 0;
    for (size_t k = 0; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(out[k]);
      if (c == '\n') {
        ++line_ends;
        continue;
      }
      FUZZ_CHECK((c >= 0x20 && c != 0x7F) || (style.colour && c == 0x1B));
      if (c == 0xC2 && k + 1 < length) FUZZ_CHECK(static_cast<unsigned char>(out[k + 1]) >= 0xA0);
    }
    FUZZ_CHECK(line_ends == (style.keys ? 2u : 1u));
    FUZZ_CHECK(ValidUtf8(out));
    if (style.columns != 0) {
      for (const char* line = out; *line != 0; line = std::strchr(line, '\n') + 1) {
        FUZZ_CHECK(VisibleColumns(line) <= style.columns);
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
  const std::string index_path = FuzzScratchDir() + "/area.jdx";
  WriteFuzzFile(index_path, index, index_size);

  std::vector<uint8_t> data(original, original + size);
  ThreadArea area;
  const bool read = ReadOnce(index_path, size > 0 ? data.data() : nullptr, size, style.keys, &area);
  FUZZ_CHECK(size == 0 || std::memcmp(data.data(), original, size) == 0);

  // The compare of the viewer against a linking run on a copy.
  int32_t differing = 0;
  const bool compared = LinkOnce(link_type, true, index_path, size > 0 ? data.data() : nullptr, size, &differing);
  FUZZ_CHECK(size == 0 || std::memcmp(data.data(), original, size) == 0);
  int32_t changed = 0;
  const bool linked = LinkOnce(link_type, false, index_path, size > 0 ? data.data() : nullptr, size, &changed);
  FUZZ_CHECK(compared == linked);
  if (linked) FUZZ_CHECK(differing == changed);
  if (style.keys && link_type != kLinkSubj && linked) FUZZ_CHECK(read);
  if (!read) return 0;

  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage& m = area.messages[area.by_umsgid[i]];
    FUZZ_CHECK(m.umsgid != 0);
    if (i + 1 < area.count) FUZZ_CHECK(m.umsgid < area.messages[area.by_umsgid[i + 1]].umsgid);
    FUZZ_CHECK(m.replies[2] == 0);
  }
  uint64_t counted = 0;
  uint64_t findings = 0;
  FUZZ_CHECK(CheckThreadLinks(area, link_type, CountFinding, &counted, &findings));
  FUZZ_CHECK(counted == findings);
  CheckListing(area, link_type, style);
  return 0;
}
