// floorscan: the least work that any linking of a Squish base has to do,
// as a yardstick for the linker's own time.
//
//   floorscan [--write] [--subject] PATH     reads PATH.SQD and PATH.SQI
//
// It maps the data file, reads the index with one read, orders the records
// by frame offset and, in that order, touches each frame id, reads the
// control length, replyto and the nine replies and then the control
// information up to the end of its MSGID and REPLY lines (with --subject:
// the subject field up to its zero byte instead). Nothing else: no keys, no
// sort of keys, no decisions. With --write it also stores every replyto back
// unchanged, which dirties the pages that a first linking run writes.
//
// It prefetches as a linker can: eight frames ahead, the frame header, the
// link words and the first 128 bytes of the control information (with
// --subject: the subject field instead), the lines the linkers' frame pass
// asks for.
// floorscan --jam ... is the Jam floor (floorscan_jam.cpp).
//
// A tool, not the product: it uses POSIX directly.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/squish_layout.h"
#include "link/prefetch.h"
#include "floorscan_jam.h"

namespace {

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "floorscan: %s %s\n", what, path.c_str());
  return 1;
}

// Reads up to the end of the MSGID and REPLY lines, or to the end of the
// control information when one of them is missing; returns a checksum of
// the bytes looked at so that nothing is optimised away.
uint32_t ScanControl(const uint8_t* p, uint32_t length) {
  const uint8_t* end = p + length;
  uint32_t sum = 0;
  int found = 0;
  while (p < end) {
    const uint8_t* line = static_cast<const uint8_t*>(std::memchr(p, 0x01, static_cast<size_t>(end - p)));
    if (line == nullptr) break;
    p = line + 1;
    const size_t left = static_cast<size_t>(end - p);
    const bool wanted = left >= 6 && (std::memcmp(p, "MSGID:", 6) == 0 || std::memcmp(p, "REPLY:", 6) == 0);
    if (!wanted) continue;
    // The value runs to the next control line, a line end or a zero byte.
    const uint8_t* q = p + 6;
    while (q < end && *q != 0x01 && *q != 0x0D && *q != 0x0A && *q != 0x00) sum += *q++;
    p = q;
    if (++found == 2) break;
  }
  return sum;
}

// The lines of the frame at offset that the scan below reads, as the
// linkers' frame pass asks for them; nothing outside the file.
void PrefetchFrame(const uint8_t* data, uint64_t length, uint64_t offset, uint32_t frame_header_size,
                   bool subject) {
  if (offset + frame_header_size + kMessageHeaderSize + 128 > length) return;
  const uint8_t* frame = data + offset;
  const uint8_t* header = frame + frame_header_size;
  PrefetchForRead(frame);
  PrefetchForRead(header + kReplyToOffset);
  PrefetchForRead(header + kRepliesOffset + 4 * kReplySlots - 1);
  if (subject) {
    PrefetchForRead(header + kSubjectOffset);
    PrefetchForRead(header + kSubjectOffset + kSubjectSize - 1);
  } else {
    PrefetchForRead(header + kMessageHeaderSize);
    PrefetchForRead(header + kMessageHeaderSize + 64);
    PrefetchForRead(header + kMessageHeaderSize + 127);
  }
}

uint32_t ScanSubject(const uint8_t* subject) {
  uint32_t sum = 0;
  for (uint64_t k = 0; k < kSubjectSize && subject[k] != 0; ++k) sum += subject[k];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--jam") == 0) return JamFloorMain(argc - 1, argv + 1);
  bool write = false;
  bool subject = false;
  const char* base = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0) write = true;
    else if (std::strcmp(argv[i], "--subject") == 0) subject = true;
    else if (argv[i][0] != '-' && base == nullptr) base = argv[i];
    else base = nullptr, i = argc;
  }
  if (base == nullptr) {
    std::fprintf(stderr, "usage: floorscan [--write] [--subject] PATH   (PATH.SQD, PATH.SQI)\n");
    return 2;
  }
  const std::string sqd_path = std::string(base) + ".SQD";
  const std::string sqi_path = std::string(base) + ".SQI";

  int sqd = open(sqd_path.c_str(), write ? O_RDWR : O_RDONLY);
  if (sqd < 0) return Fail("cannot open", sqd_path);
  struct stat st;
  if (fstat(sqd, &st) != 0 || st.st_size < static_cast<off_t>(kBaseHeaderMinLength)) {
    return Fail("too short:", sqd_path);
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  void* view = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, sqd, 0);
  if (view == MAP_FAILED) return Fail("cannot map", sqd_path);
  uint8_t* data = static_cast<uint8_t*>(view);
  const int32_t count = static_cast<int32_t>(Load32LE(data + kBaseMessageCountOffset));
  const uint32_t frame_header_size = Load16LE(data + kBaseFrameHeaderSizeOffset);
  uint64_t sum = 0;
  uint32_t bad = 0;

  if (count > 0) {
    const uint64_t n = static_cast<uint64_t>(count);
    int sqi = open(sqi_path.c_str(), O_RDONLY);
    if (sqi < 0) return Fail("cannot open", sqi_path);
    // One read of the whole index, as the linkers do.
    std::vector<uint8_t> index(n * kIndexRecordSize);
    ssize_t got = read(sqi, index.data(), index.size());
    close(sqi);
    if (got != static_cast<ssize_t>(index.size())) return Fail("short index", sqi_path);

    // Frame offset in the high half, record number in the low half: one
    // integer sort gives ascending file order.
    std::vector<uint64_t> order(n);
    for (uint64_t i = 0; i < n; ++i) {
      order[i] = static_cast<uint64_t>(Load32LE(&index[i * kIndexRecordSize])) << 32 | i;
    }
    std::sort(order.begin(), order.end());

    const uint64_t need = frame_header_size + kMessageHeaderSize;
    constexpr uint64_t kAhead = 8;
    for (uint64_t k = 0; k < n && k < kAhead; ++k) PrefetchFrame(data, length, order[k] >> 32, frame_header_size, subject);
    for (uint64_t k = 0; k < n; ++k) {
      if (k + kAhead < n) PrefetchFrame(data, length, order[k + kAhead] >> 32, frame_header_size, subject);
      const uint64_t offset = order[k] >> 32;
      if (offset + need > length) {
        ++bad;
        continue;
      }
      uint8_t* frame = data + offset;
      if (Load32LE(frame + kFrameIdOffset) != kFrameId) {
        ++bad;
        continue;
      }
      const uint32_t control_length = Load32LE(frame + kFrameControlLengthOffset);
      uint8_t* header = frame + frame_header_size;
      const uint32_t replyto = Load32LE(header + kReplyToOffset);
      sum += replyto;
      for (int s = 0; s < kReplySlots; ++s) sum += Load32LE(header + kRepliesOffset + 4 * s);
      if (subject) {
        sum += ScanSubject(header + kSubjectOffset);
      } else if (offset + need + control_length <= length) {
        sum += ScanControl(header + kMessageHeaderSize, control_length);
      } else {
        ++bad;
      }
      if (write) {
        // A store of the value just loaded is one the compiler may drop:
        // the volatile store is made, and dirties the page as a linking
        // run's store does.
        volatile uint8_t* word = header + kReplyToOffset;
        word[0] = static_cast<uint8_t>(replyto);
      }
    }
  }
  munmap(view, length);
  close(sqd);
  std::printf("floorscan: %d messages, %u bad, checksum %" PRIu64 "\n", count, bad, sum);
  return bad == 0 ? 0 : 1;
}
