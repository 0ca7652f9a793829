#include "link/subject_link.h"

#include <algorithm>
#include <cstring>

#include "base/squish_layout.h"
#include "link/ref_sort.h"
#include "link/subject_key.h"

// The work area, from the ScratchBuffer:
//   total x 4 bytes       references: 32-bit record numbers; the sorts move these only
//   total x SubjectRecordSize bytes
//                         SubjectRecord i at i x SubjectRecordSize
// The linker head reads the index into the last total x 12 bytes of the
// record area (IndexRecords). Records are filled front to back, and only
// their first eight bytes while the index is consumed: the first eight
// bytes of record i end at or before IndexRecord i because a record is at
// least 20 bytes long. The other fields are filled once the whole index has
// been used.
//
// SubjectRecord (host byte order; the records are the program's own data):
//   0   int32   frame_offset
//   4   uint32  umsgid, replaced by new_replyto in the chaining pass
//   8   uint32  old_replyto       (replyto of the header as read)
//   12  uint32  old_first_reply   (replies[0] of the header as read)
//   16  int8    key_length
//   17  SubjectKeyLimit bytes key_text
//   16  uint32  new_first_reply, over key_length and key_text once chained

namespace {

constexpr uint32_t kRefSize = 4;
constexpr size_t kRecFrameOffset = 0;
constexpr size_t kRecUmsgid = 4;  // later new_replyto
constexpr size_t kRecOldReplyTo = 8;
constexpr size_t kRecOldFirstReply = 12;
constexpr size_t kRecKeyLength = 16;
constexpr size_t kRecKeyText = 17;
constexpr size_t kRecNewFirstReply = 16;

inline uint32_t GetWord(const uint8_t* record, size_t field) {
  uint32_t v;
  std::memcpy(&v, record + field, 4);
  return v;
}

inline void PutWord(uint8_t* record, size_t field, uint32_t v) { std::memcpy(record + field, &v, 4); }

inline int32_t FrameOffsetOf(const uint8_t* record) {
  int32_t v;
  std::memcpy(&v, record + kRecFrameOffset, 4);
  return v;
}

// The records and their size, for the comparisons of the sorts.
struct RecordArea {
  uint8_t* base;
  uint32_t size;
  uint8_t* at(uint32_t ref) const { return base + static_cast<uint64_t>(ref) * size; }
};

// OrderByFrameOffset: ascending frame_offset as signed numbers.
struct ByFrameOffset {
  RecordArea area;
  bool operator()(uint32_t a, uint32_t b) const { return FrameOffsetOf(area.at(a)) < FrameOffsetOf(area.at(b)); }
  // For SortReferences: the sign bit flipped orders as the signed value.
  int Levels() const { return 1; }
  uint32_t Value(uint32_t ref, int) const { return static_cast<uint32_t>(FrameOffsetOf(area.at(ref))) ^ 0x80000000u; }
  const void* Address(uint32_t ref) const { return area.at(ref); }
};

// OrderBySubjectKey: shorter keys first, then the key bytes as unsigned
// bytes, then ascending umsgid.
struct BySubjectKey {
  RecordArea area;
  bool operator()(uint32_t a, uint32_t b) const {
    const uint8_t* ra = area.at(a);
    const uint8_t* rb = area.at(b);
    const uint8_t la = ra[kRecKeyLength];
    const uint8_t lb = rb[kRecKeyLength];
    if (la != lb) return la < lb;
    const int c = std::memcmp(ra + kRecKeyText, rb + kRecKeyText, la);
    if (c != 0) return c < 0;
    return GetWord(ra, kRecUmsgid) < GetWord(rb, kRecUmsgid);
  }
  // For SortReferences: the length with the first three key bytes, then
  // the further bytes four at a time (0 past the length), then umsgid.
  int levels;  // 2 + the words needed for SubjectKeyLimit bytes
  int Levels() const { return levels; }
  uint32_t Value(uint32_t ref, int level) const {
    const uint8_t* r = area.at(ref);
    if (level == levels - 1) return GetWord(r, kRecUmsgid);
    const int length = r[kRecKeyLength];
    const int from = level == 0 ? 0 : 4 * level - 1;
    uint32_t v = level == 0 ? static_cast<uint32_t>(length) : 0u;
    for (int i = from; i < 4 * level + 3; ++i) v = v << 8 | (i < length ? r[kRecKeyText + i] : 0u);
    return v;
  }
  const void* Address(uint32_t ref) const { return area.at(ref); }
};

// Asks for the record that a loop over the references reaches a few steps
// later, so that its cache line is on its way when it is needed (the
// records lie scattered in the order of the references; this saved about
// 7% of a run over a linked base of a million messages).
inline void Prefetch(const uint8_t* record) {
#if defined(__GNUC__)
  __builtin_prefetch(record);
#else
  (void)record;
#endif
}

constexpr uint32_t kPrefetchAhead = 8;

// The frame a few messages ahead in the key-reading pass: its frame id,
// subject and link words arrive while the current subject is read. Only a
// hint; an offset outside the view is left to the checked access.
constexpr uint32_t kFrameAhead = 4;

inline void PrefetchFrame(const LinkRun* run, int32_t frame_offset) {
  const uint64_t offset = static_cast<uint64_t>(static_cast<uint32_t>(frame_offset));
  if (frame_offset < 0 || offset + run->frame_header_size + kMessageHeaderSize > run->view.length) return;
  const uint8_t* frame = run->view.data + offset;
  const uint8_t* header = frame + run->frame_header_size;
  Prefetch(frame);
  Prefetch(header + kSubjectOffset);
  Prefetch(header + kReplyToOffset);
}

inline bool SameKey(const uint8_t* ra, const uint8_t* rb) {
  const uint8_t length = ra[kRecKeyLength];
  return length == rb[kRecKeyLength] && std::memcmp(ra + kRecKeyText, rb + kRecKeyText, length) == 0;
}

}  // namespace

bool LinkSubjects(LinkRun* run, const char* index_path, FileHandle* index_file, int32_t* changed,
                  int32_t* total) {
  const uint32_t record_size = SubjectRecordSize;
  uint8_t* work = nullptr;
  switch (BeginLinkerRun(run, index_path, index_file, kRefSize + record_size, changed, total, &work)) {
    case HeadResult::kFailed:
      return false;
    case HeadResult::kEmpty:
      return true;
    case HeadResult::kReady:
      break;
  }
  const uint32_t count = static_cast<uint32_t>(*total);
  uint32_t* const refs = reinterpret_cast<uint32_t*>(work);
  const RecordArea area = {work + static_cast<uint64_t>(count) * kRefSize, record_size};
  const uint8_t* const index = IndexRecords(work, *total, kRefSize + record_size);

  // Build: each index record is read whole before its record is written.
  bool index_in_frame_order = true;
  int32_t last_offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = index + static_cast<uint64_t>(i) * kIndexRecordSize;
    const uint32_t frame_offset = Load32LE(entry + kIndexFrameOffsetOffset);
    const uint32_t umsgid = Load32LE(entry + kIndexUmsgidOffset);
    uint8_t* record = area.at(i);
    PutWord(record, kRecFrameOffset, frame_offset);
    PutWord(record, kRecUmsgid, umsgid);
    refs[i] = i;
    const int32_t offset = static_cast<int32_t>(frame_offset);
    if (i > 0 && offset < last_offset) index_in_frame_order = false;
    last_offset = offset;
  }

  // Most bases keep their index in file order; then the identity is the
  // frame order and both frame-order sorts are skipped.
  if (!index_in_frame_order) SortReferences(refs, count, count - 1, ByFrameOffset{area});

  // Read keys, front to back through the data file.
  for (uint32_t k = 0; k < count; ++k) {
    if (k + kPrefetchAhead < count) Prefetch(area.at(refs[k + kPrefetchAhead]));
    if (k + kFrameAhead < count) PrefetchFrame(run, FrameOffsetOf(area.at(refs[k + kFrameAhead])));
    uint8_t* record = area.at(refs[k]);
    // Records of one frame stand together in frame order.
    if (k > 0 && FrameOffsetOf(area.at(refs[k - 1])) == FrameOffsetOf(record)) {
      ReportSharedFrame(run, FrameOffsetOf(record), GetWord(area.at(refs[k - 1]), kRecUmsgid),
                        GetWord(record, kRecUmsgid));
      return false;
    }
    const uint8_t* header = LocateMessageHeader(run, FrameOffsetOf(record), GetWord(record, kRecUmsgid));
    if (header == nullptr) return false;
    const int length = MakeSubjectKey(header + kSubjectOffset, record + kRecKeyText);
    record[kRecKeyLength] = static_cast<uint8_t>(length);
    PutWord(record, kRecOldReplyTo, Load32LE(header + kReplyToOffset));
    PutWord(record, kRecOldFirstReply, Load32LE(header + kRepliesOffset));
  }

  const int key_words = SubjectKeyLimit <= 3 ? 0 : (SubjectKeyLimit - 3 + 3) / 4;
  SortReferences(refs, count, count - 1, BySubjectKey{area, 2 + key_words});

  // Chain: equal keys stand together in ascending umsgid order. The keys are
  // compared before new_first_reply is stored over the previous key.
  uint8_t* previous = area.at(refs[0]);
  uint32_t previous_umsgid = GetWord(previous, kRecUmsgid);
  PutWord(previous, kRecUmsgid, 0);
  for (uint32_t k = 1; k < count; ++k) {
    if (k + kPrefetchAhead < count) Prefetch(area.at(refs[k + kPrefetchAhead]));
    uint8_t* record = area.at(refs[k]);
    const uint32_t umsgid = GetWord(record, kRecUmsgid);
    if (SameKey(previous, record)) {
      PutWord(record, kRecUmsgid, previous_umsgid);
      PutWord(previous, kRecNewFirstReply, umsgid);
    } else {
      PutWord(record, kRecUmsgid, 0);
      PutWord(previous, kRecNewFirstReply, 0);
    }
    previous = record;
    previous_umsgid = umsgid;
  }
  PutWord(previous, kRecNewFirstReply, 0);

  // Only messages whose words change are put in frame order and visited
  // again; a run over a base that is already linked sorts nothing here and
  // reads the data file once. Records in index order are in frame order
  // when the index is.
  uint32_t pending = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = area.at(i);
    if (GetWord(record, kRecUmsgid) != GetWord(record, kRecOldReplyTo) ||
        GetWord(record, kRecNewFirstReply) != GetWord(record, kRecOldFirstReply)) {
      refs[pending++] = i;
    }
  }
  if (!index_in_frame_order) SortReferences(refs, pending, count - 1, ByFrameOffset{area});

  // Write back, in ascending frame offset.
  BeginUpdating(run);
  for (uint32_t k = 0; k < pending; ++k) {
    const uint8_t* record = area.at(refs[k]);
    // The frame was checked while reading; its umsgid is no longer kept, so
    // a frame damaged since then by another program is named by its offset.
    uint8_t* header = LocateMessageHeader(run, FrameOffsetOf(record), 0);
    if (header == nullptr) return false;
    const uint32_t new_replyto = GetWord(record, kRecUmsgid);
    if (new_replyto != GetWord(record, kRecOldReplyTo)) Store32LE(header + kReplyToOffset, new_replyto);
    const uint32_t new_first_reply = GetWord(record, kRecNewFirstReply);
    if (new_first_reply != GetWord(record, kRecOldFirstReply)) Store32LE(header + kRepliesOffset, new_first_reply);
    ++*changed;
  }
  return true;
}
