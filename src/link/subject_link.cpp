#include "link/subject_link.h"

#include <cstring>

#include "base/squish_layout.h"
#include "link/jam_steps.h"
#include "link/key_table.h"
#include "link/linker_steps.h"
#include "link/subject_key.h"

// The run, step by step (LinkSubjects reads as this list):
//   1. the linker head reads the index; the messages are put in frame order
//      and listed by umsgid;
//   2. every frame in file order: its replyto and replies[0] as they are,
//      and its subject key;
//   3. the messages by ascending umsgid, each joining the thread of its key
//      behind the thread's last message so far;
//   4. the messages whose two words change are written back in file order
//      (three in a Jam base, whose ReplyNext becomes 0).
//
// Both base formats go through the same steps; SquishReading and
// JamReading below say how each reaches and reads a message.
//
// Work area, for n messages, in arrays of n entries (bytes a message; S is
// the key size, SubjectKeyLimit + 1 rounded up to a multiple of 4):
//   messages     8   packed frame offset and umsgid, in frame order
//   key_chain    8   chains of the key table, with the hash of each key
//   buckets      8   (at most) its chain heads
//   thread_last  4   of a table entry, the last message of its thread so
//                    far
//   prev, next   8   the messages before and after, in their thread
//   keys         S   the key length, then its bytes, then zeros
//   old_replyto  4   the link words the header held: replyto and
//   old_first    4   replies[0] (Jam: ReplyTo, and Reply1st, or
//                    kNextNotZero when ReplyNext is not 0)
//   by_umsgid    4   message numbers by ascending umsgid
// The index is read into the last 12 bytes a message; step 1 sorts in the
// space of key_chain and buckets before they are filled. (A Jam base: its
// 8-byte index records there; BeginJamRun leaves the messages in header
// order.)

namespace {

constexpr uint32_t kWordArrays = 8;  // buckets count twice

uint32_t KeySize() { return (static_cast<uint32_t>(SubjectKeyLimit) + 1 + 3) & ~3u; }

struct SubjectWork {
  uint32_t count = 0;
  uint64_t* messages = nullptr;
  uint64_t* key_chain = nullptr;
  uint32_t* buckets = nullptr;
  uint32_t* thread_last = nullptr;
  uint32_t* prev = nullptr;
  uint32_t* next = nullptr;
  uint32_t* old_replyto = nullptr;
  uint32_t* old_first = nullptr;
  uint32_t* by_umsgid = nullptr;
  uint8_t* keys = nullptr;
  uint32_t key_size = 0;
  KeyTable table;
};

void CarveWorkArea(uint8_t* work, uint32_t count, SubjectWork* w) {
  const uint64_t n = count;
  w->count = count;
  w->messages = reinterpret_cast<uint64_t*>(work);
  w->key_chain = w->messages + n;
  uint32_t* words = reinterpret_cast<uint32_t*>(w->key_chain + n);
  w->buckets = words;
  w->thread_last = words + 2 * n;
  w->prev = words + 3 * n;
  w->next = words + 4 * n;
  w->key_size = KeySize();
  w->keys = reinterpret_cast<uint8_t*>(words + 5 * n);
  uint32_t* in_order = reinterpret_cast<uint32_t*>(w->keys + static_cast<uint64_t>(w->key_size) * n);
  w->old_replyto = in_order;
  w->old_first = in_order + n;
  w->by_umsgid = in_order + 2 * n;
}

inline uint32_t Umsgid(const SubjectWork& w, uint32_t m) { return UmsgidOf(w.messages[m]); }

// In old_first of a Jam message whose ReplyNext is not 0: no message has
// this number, so the message is compared with its header.
constexpr uint32_t kNextNotZero = 0xFFFFFFFFu;
static_assert(kNextNotZero > kJamLastNumber, "no message number is the mark");

// A Squish base: the subject field of the header, replyto and replies[0].
struct SquishReading {
  struct Files {
    const char* index_path;
    FileHandle* index_file;
  };
  using Frames = SquishFrames;
  static constexpr int kWordsUsed = 2;
  static constexpr uint32_t kParts = kFrameSubject | kFrameLinkWords;

  static HeadResult Begin(LinkRun* run, const Files& files, uint32_t per_message, int32_t* changed, int32_t* total,
                          uint8_t** work) {
    return BeginLinkerRun(run, files.index_path, files.index_file, per_message, changed, total, work);
  }
  static void PutInFileOrder(const uint8_t* work, uint32_t count, uint32_t per_message, uint64_t* messages,
                             uint64_t* temp) {
    MessagesInFrameOrder(IndexRecords(work, static_cast<int32_t>(count), per_message), count, messages, temp);
  }
  template <class Visit>
  static bool ForEach(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
    return ForEachFrame(run, messages, count, parts, visit);
  }
  static void ReadOldWords(const uint8_t* header, uint32_t* replyto, uint32_t* first) {
    *replyto = Load32LE(header + kReplyToOffset);
    *first = Load32LE(header + kRepliesOffset);
  }
  static bool ReadKey(LinkRun*, const uint8_t* header, uint8_t* key) {
    key[0] = static_cast<uint8_t>(MakeSubjectKey(header + kSubjectOffset, key + 1));
    return true;
  }
};

// A Jam base: the subject subfield, ReplyTo, Reply1st and ReplyNext.
struct JamReading {
  using Files = JamRunFiles;
  using Frames = JamFrames;
  static constexpr int kWordsUsed = 3;
  static constexpr uint32_t kParts = kFrameSubject | kFrameLinkWords;

  static HeadResult Begin(LinkRun* run, const Files& files, uint32_t per_message, int32_t* changed, int32_t* total,
                          uint8_t** work) {
    return BeginJamRun(run, files.index_path, files.index_file, files.text_size, per_message, changed, total, work);
  }
  static void PutInFileOrder(const uint8_t*, uint32_t, uint32_t, uint64_t*, uint64_t*) {}
  template <class Visit>
  static bool ForEach(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
    return ForEachJamHeader(run, messages, count, parts, visit);
  }
  static void ReadOldWords(const uint8_t* header, uint32_t* replyto, uint32_t* first) {
    *replyto = Load32LE(header + kJamReplyToOffset);
    *first = Load32LE(header + kJamReplyNextOffset) == 0 ? Load32LE(header + kJamReply1stOffset) : kNextNotZero;
  }
  static bool ReadKey(LinkRun* run, const uint8_t* header, uint8_t* key) {
    int length = 0;
    if (!ReadJamSubjectKey(run, header, key + 1, &length)) return false;
    key[0] = static_cast<uint8_t>(length);
    return true;
  }
};

// Step 3.
void ChainThreads(SubjectWork* w) {
  ResetKeyTable(&w->table, w->keys, w->key_size, w->key_chain, w->buckets, w->count);
  for (uint32_t m = 0; m < w->count; ++m) w->next[m] = kNoMessage;
  for (uint32_t k = 0; k < w->count; ++k) {
    const uint32_t m = w->by_umsgid[k];
    const uint8_t* key = w->keys + static_cast<uint64_t>(m) * w->key_size;
    const uint32_t hash = HashKey(w->table, key);
    const uint32_t entry = FindKey(w->table, key, hash);
    if (entry == kNoMessage) {
      InsertKey(&w->table, m, hash);
      w->prev[m] = kNoMessage;
      w->thread_last[m] = m;
    } else {
      const uint32_t last = w->thread_last[entry];
      w->prev[m] = last;
      w->next[last] = m;
      w->thread_last[entry] = m;
    }
  }
}

// The new link words of message m, and whether they differ from those its
// header held (the words past the first two are 0).
bool NewWords(const SubjectWork& w, uint32_t m, LinkWords* words) {
  words->replyto = w.prev[m] == kNoMessage ? 0 : Umsgid(w, w.prev[m]);
  words->replies[0] = w.next[m] == kNoMessage ? 0 : Umsgid(w, w.next[m]);
  words->replies[1] = 0;
  return words->replyto != w.old_replyto[m] || words->replies[0] != w.old_first[m];
}

template <class Format>
bool LinkArea(LinkRun* run, const typename Format::Files& files, int32_t* changed, int32_t* total) {
  const uint32_t per_message = SubjectBytesPerMessage();
  uint8_t* work = nullptr;
  const HeadResult head = Format::Begin(run, files, per_message, changed, total, &work);
  if (head == HeadResult::kFailed) return false;
  if (head == HeadResult::kEmpty) return true;

  SubjectWork w;
  CarveWorkArea(work, static_cast<uint32_t>(*total), &w);

  // 1. Messages in frame order, and by umsgid.
  uint64_t* sort_space = w.key_chain;
  Format::PutInFileOrder(work, w.count, per_message, w.messages, sort_space);
  OrderByUmsgid(w.messages, w.count, w.by_umsgid, sort_space);

  // 2. The keys and the words as they are.
  const bool read = Format::ForEach(run, w.messages, w.count, Format::kParts, [&](uint32_t m, const uint8_t* header) {
    Format::ReadOldWords(header, &w.old_replyto[m], &w.old_first[m]);
    uint8_t* key = w.keys + static_cast<uint64_t>(m) * w.key_size;
    std::memset(key, 0, w.key_size);
    return Format::ReadKey(run, header, key);
  });
  if (!read) return false;

  // 3. The threads.
  ChainThreads(&w);

  // 4. Write back what changes.
  return WriteChangedLinks<typename Format::Frames>(
      run, w.messages, w.count, Format::kWordsUsed, [&](uint32_t m, LinkWords* words) { return NewWords(w, m, words); },
      changed);
}

}  // namespace

uint32_t SubjectBytesPerMessage() { return 8 + 8 + 4 * kWordArrays + KeySize(); }

bool LinkSubjects(LinkRun* run, const char* index_path, FileHandle* index_file, int32_t* changed,
                  int32_t* total) {
  return LinkArea<SquishReading>(run, {index_path, index_file}, changed, total);
}

bool LinkJamSubjects(LinkRun* run, const JamRunFiles& files, int32_t* changed, int32_t* total) {
  return LinkArea<JamReading>(run, files, changed, total);
}
