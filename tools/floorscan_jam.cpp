// The Jam floor of floorscan, as a yardstick for the Jam linker's own time.
//
//   floorscan --jam [--write] [--subject] [--no-prefetch] PATH
//                                        reads PATH.jhr and PATH.jdx
//
// It maps the header file, reads the index with one read and, in number
// order, for each record that names a header: checks the header's signature,
// its MessageNumber and that it and its subfields lie in the file, skips it
// when its Attribute says deleted, reads the three link words and walks all
// its subfields, reading the data of the first MSGID and REPLY subfield
// (or, where one of them is missing, the start of each kludge subfield,
// where such an id may stand instead); with --subject the subject subfield
// (at most 72 bytes) instead. The headers are taken in number order, as
// the index gives them (Jam writers append, so that is file order). Nothing else: no keys, no decisions. It asks for
// the header, the link words and the start of the subfields eight records
// ahead, as a linker can (--no-prefetch: it does not). With --write it
// stores every ReplyTo back unchanged, which dirties the header pages that a
// first linking run writes.
//
// A tool, not the product: it uses POSIX directly.
#include "floorscan_jam.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "link/prefetch.h"

namespace {

constexpr uint64_t kPrefetchDistance = 8;  // index records
constexpr uint64_t kSubjectBytes = 72;

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "floorscan: %s %s\n", what, path.c_str());
  return 1;
}

// PATH.jhr as the tossers write it, else PATH.JHR.
int OpenEither(const std::string& base, const char* lower, const char* upper, int flags,
               std::string* path) {
  *path = base + lower;
  int fd = open(path->c_str(), flags);
  if (fd < 0) {
    *path = base + upper;
    fd = open(path->c_str(), flags);
  }
  return fd;
}

uint32_t SumBytes(const uint8_t* p, uint64_t n) {
  uint32_t sum = 0;
  for (uint64_t k = 0; k < n; ++k) sum += p[k];
  return sum;
}

// Walks the subfields from p to end, every one of them (a subfield that
// runs past the region is damage wherever it stands): the data of the
// first MSGID and REPLY subfields, and the first bytes of the kludge
// subfields while one of the two is missing. Returns a checksum, or false
// in *sound when a subfield runs past the end.
uint32_t ScanKeys(const uint8_t* p, const uint8_t* end, bool* sound) {
  uint32_t sum = 0;
  bool msgid = false, reply = false;
  while (p < end) {
    if (static_cast<uint64_t>(end - p) < kJamSubfieldHeadSize) {
      *sound = false;
      return sum;
    }
    const uint16_t id = Load16LE(p);
    const uint32_t length = Load32LE(p + 4);
    const uint8_t* data = p + kJamSubfieldHeadSize;
    if (length > static_cast<uint64_t>(end - data)) {
      *sound = false;
      return sum;
    }
    if (id == kJamSubfieldMsgid && !msgid) {
      sum += SumBytes(data, length);
      msgid = true;
    } else if (id == kJamSubfieldReply && !reply) {
      sum += SumBytes(data, length);
      reply = true;
    } else if (id == kJamSubfieldKludge && length >= 7 && !(msgid && reply)) {
      sum += data[0] + data[6];
    }
    p = data + length;
  }
  return sum;
}

// The same walk for the subject: the first 72 bytes of the first subject
// subfield.
uint32_t ScanSubject(const uint8_t* p, const uint8_t* end, bool* sound) {
  uint32_t sum = 0;
  bool subject = false;
  while (p < end) {
    if (static_cast<uint64_t>(end - p) < kJamSubfieldHeadSize) break;
    const uint16_t id = Load16LE(p);
    const uint32_t length = Load32LE(p + 4);
    const uint8_t* data = p + kJamSubfieldHeadSize;
    if (length > static_cast<uint64_t>(end - data)) break;
    if (id == kJamSubfieldSubject && !subject) {
      sum += SumBytes(data, length < kSubjectBytes ? length : kSubjectBytes);
      subject = true;
    }
    p = data + length;
  }
  *sound = p == end;
  return sum;
}

void PrefetchHeader(const uint8_t* data, uint64_t length, const uint8_t* record) {
  const uint32_t offset = Load32LE(record + kJamIndexHdrOffsetOffset);
  if (offset == kJamIndexDeleted || offset + kJamMessageHeaderSize > length) return;
  const uint8_t* header = data + offset;
  PrefetchForRead(header);
  PrefetchForRead(header + kJamReplyToOffset);
  PrefetchForRead(header + kJamMessageHeaderSize);
}

}  // namespace

int JamFloorMain(int argc, char** argv) {
  bool write = false;
  bool subject = false;
  bool prefetch = true;
  const char* base = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0) write = true;
    else if (std::strcmp(argv[i], "--subject") == 0) subject = true;
    else if (std::strcmp(argv[i], "--no-prefetch") == 0) prefetch = false;
    else if (argv[i][0] != '-' && base == nullptr) base = argv[i];
    else base = nullptr, i = argc;
  }
  if (base == nullptr) {
    std::fprintf(stderr,
                 "usage: floorscan --jam [--write] [--subject] [--no-prefetch] PATH   (PATH.jhr, PATH.jdx)\n");
    return 2;
  }
  std::string jhr_path, jdx_path;
  int jhr = OpenEither(base, ".jhr", ".JHR", write ? O_RDWR : O_RDONLY, &jhr_path);
  if (jhr < 0) return Fail("cannot open", jhr_path);
  struct stat st;
  if (fstat(jhr, &st) != 0 || st.st_size < static_cast<off_t>(kJamBaseHeaderSize)) {
    return Fail("too short:", jhr_path);
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  void* view = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, jhr, 0);
  if (view == MAP_FAILED) return Fail("cannot map", jhr_path);
  uint8_t* data = static_cast<uint8_t*>(view);
  if (Load32LE(data) != kJamSignature) return Fail("no Jam signature in", jhr_path);
  const uint32_t base_number = Load32LE(data + kJamBaseMsgNumOffset);

  int jdx = OpenEither(base, ".jdx", ".JDX", O_RDONLY, &jdx_path);
  if (jdx < 0) return Fail("cannot open", jdx_path);
  if (fstat(jdx, &st) != 0) return Fail("cannot stat", jdx_path);
  const uint64_t n = static_cast<uint64_t>(st.st_size) / kJamIndexRecordSize;
  // One read of the whole index, as a linker does.
  std::vector<uint8_t> index(n * kJamIndexRecordSize);
  ssize_t got = index.empty() ? 0 : read(jdx, index.data(), index.size());
  close(jdx);
  if (got != static_cast<ssize_t>(index.size())) return Fail("short index", jdx_path);

  uint64_t sum = 0;
  uint64_t live = 0;
  uint32_t bad = 0;
  if (prefetch) {
    for (uint64_t k = 0; k < n && k < kPrefetchDistance; ++k) {
      PrefetchHeader(data, length, &index[k * kJamIndexRecordSize]);
    }
  }
  for (uint64_t k = 0; k < n; ++k) {
    if (prefetch && k + kPrefetchDistance < n) {
      PrefetchHeader(data, length, &index[(k + kPrefetchDistance) * kJamIndexRecordSize]);
    }
    const uint64_t offset = Load32LE(&index[k * kJamIndexRecordSize + kJamIndexHdrOffsetOffset]);
    if (offset == kJamIndexDeleted) continue;
    if (offset < kJamBaseHeaderSize || offset + kJamMessageHeaderSize > length) {
      ++bad;
      continue;
    }
    uint8_t* header = data + offset;
    const uint32_t subfield_length = Load32LE(header + kJamSubfieldLenOffset);
    if (Load32LE(header) != kJamSignature || Load32LE(header + kJamMessageNumberOffset) != base_number + k ||
        subfield_length > length - offset - kJamMessageHeaderSize) {
      ++bad;
      continue;
    }
    if ((Load32LE(header + kJamAttributeOffset) & kJamAttributeDeleted) != 0) continue;
    ++live;
    const uint32_t reply_to = Load32LE(header + kJamReplyToOffset);
    sum += reply_to + Load32LE(header + kJamReply1stOffset) + Load32LE(header + kJamReplyNextOffset);
    const uint8_t* subfields = header + kJamMessageHeaderSize;
    bool sound = true;
    if (subject) {
      sum += ScanSubject(subfields, subfields + subfield_length, &sound);
    } else {
      sum += ScanKeys(subfields, subfields + subfield_length, &sound);
    }
    if (!sound) ++bad;
    if (write) {
      // A store of the value just loaded is one the compiler may drop: the
      // volatile store is made, and dirties the page as a linking run's
      // store does.
      volatile uint8_t* word = header + kJamReplyToOffset;
      word[0] = static_cast<uint8_t>(reply_to);
    }
  }
  munmap(view, length);
  close(jhr);
  std::printf("floorscan: %" PRIu64 " records, %" PRIu64 " live messages, %u bad, checksum %" PRIu64 "\n",
              n, live, bad, sum);
  return bad == 0 ? 0 : 1;
}
