#include "link/reply_chains.h"

#include <cstring>

#include "base/squish_layout.h"
#include "link/answer_forest.h"
#include "link/jam_steps.h"
#include "link/key_table.h"
#include "link/kludge_scanner.h"
#include "link/linker_steps.h"
#include "link/prefetch.h"

// The run, step by step (LinkReplyChains reads as this list):
//   1. the linker head reads the index; the messages are put in frame order;
//   2. Scan: every frame in file order: its link words as they are, its
//      MSGID key entered into a table of MSGID keys, its REPLY key looked
//      up there; a REPLY whose MSGID has not been read yet is marked;
//   3. the marked REPLY keys are read again and looked up in the full table;
//   4. parents: every answer names the holder of lowest umsgid of the MSGID
//      it answers (later holders of the same MSGID get no answers);
//   5. Reply only: answers to the same missing message are grouped; the one
//      of lowest umsgid leads and the others follow it;
//   6. the threads: the messages listed by umsgid, cycles broken, answer
//      lists, chains;
//   7. the messages whose words change are written back in file order.
//
// Both base formats go through the same steps; what differs is how a
// message's header is reached and read, and the words TimEd writes (the
// nine answers of a Squish header, the first answer and the next sibling
// of a Jam header). SquishReading and JamReading below say it.
//
// Work area, for n messages, in arrays of n entries (bytes a message):
//   messages       8   packed frame offset and umsgid, in frame order
//   key_chain      8   steps 2-5: chains of the key table, with the hash of
//                      each key
//   buckets        8   steps 2-5: (at most) the chain heads
//   keys           28  steps 2-5: the MSGID keys of the key table (step 5:
//                      the REPLY keys of answers to missing messages);
//                      step 6 on: the threads (by_umsgid, first_answer,
//                      next_answer, mark, and the chains' new_replyto and
//                      new_first_reply)
//   group_head     4   steps 2-5: of a table entry, the holder of its key
//                      of lowest umsgid; step 5 on: follows
//   parent         4   steps 2-3: the MSGID table entry a REPLY names (or a
//                      mark); from step 4 on: the message answered
//   old_replyto    4   the link words the header held: replyto,
//   old_first      4   replies[0],
//   old_second     4   and replies[1] when replies[2..8] are 0, else
//                      kSecondAndMore (Jam: ReplyTo, Reply1st, ReplyNext)
// The index is read into the last 12 bytes a message. Steps 1 and 6 sort
// in the space of key_chain and buckets while it is free. (A Jam base:
// its index records, 8 bytes each, deleted ones too, at the end of the
// block; BeginJamRun leaves the messages in header order, which is step 1.)

namespace {

// In old_second: replies[2..8] were not all 0 (or replies[1] had this
// value); the write-back compares them with the header itself.
constexpr uint32_t kSecondAndMore = 0xFFFFFFFFu;

// Marks in parent during steps 2-3 besides table entries.
constexpr uint32_t kNotRead = 0xFFFFFFFEu;   // REPLY read before its MSGID could be
constexpr uint32_t kMissing = 0xFFFFFFFDu;   // REPLY of a message not in the area
constexpr uint32_t kLowestMark = kMissing;   // entries are below every mark

enum LinkTypeValue : int32_t { kTimEd = 1, kFlat = 2 };

// A key as the table compares it: id_value, then the text with every byte
// behind its end cleared (bytes after a zero byte do not count).
constexpr uint32_t kKeySize = 4 + kLinkKeyTextSize;

void StoreKey(const LinkKey& key, uint8_t* out) {
  std::memcpy(out, &key.id_value, 4);
  uint8_t* text = out + 4;
  // Eight bytes at a time while they hold no zero byte; from the first zero
  // byte on, zeros.
  static_assert(kLinkKeyTextSize % 8 == 0, "the text is copied in words of eight bytes");
  int at = 0;
  for (; at < kLinkKeyTextSize; at += 8) {
    uint64_t word;
    std::memcpy(&word, key.id_text + at, 8);
    if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) break;
    std::memcpy(text + at, &word, 8);
  }
  if (at == kLinkKeyTextSize) return;
  // The word with the first zero byte: its bytes up to that one, then zeros.
  const int word_end = at + 8;
  while (at < word_end && key.id_text[at] != 0) {
    text[at] = key.id_text[at];
    ++at;
  }
  std::memset(text + at, 0, static_cast<size_t>(kLinkKeyTextSize - at));
}

static_assert(kReplyChainBytesPerMessage == 8 + 8 + 8 + kKeySize + 5 * 4, "the arrays of the work area, a message each");

inline bool IsEmptyKey(const LinkKey& key) { return key.id_value == 0 && key.id_text[0] == 0; }

struct ReplyWork {
  uint32_t count = 0;
  uint32_t area_hash = 0;
  uint64_t* messages = nullptr;
  uint64_t* sort_space = nullptr;  // 2n values over key_chain and buckets
  uint32_t* old_replyto = nullptr;
  uint32_t* old_first = nullptr;
  uint32_t* old_second = nullptr;
  uint32_t* parent = nullptr;
  // The key table (steps 2-5).
  KeyTable table;
  uint64_t* key_chain = nullptr;
  uint32_t* buckets = nullptr;
  uint8_t* keys = nullptr;
  uint32_t* group_head = nullptr;  // then follows
  // The threads (step 6 on, over keys).
  uint32_t* by_umsgid = nullptr;
  AnswerForest forest;
  uint32_t* new_replyto = nullptr;      // chains: the words WalkChains writes
  uint32_t* new_first_reply = nullptr;
};

void CarveWorkArea(uint8_t* work, uint32_t count, ReplyWork* w) {
  const uint64_t n = count;
  w->count = count;
  w->messages = reinterpret_cast<uint64_t*>(work);
  w->key_chain = w->messages + n;
  w->sort_space = w->key_chain;
  w->buckets = reinterpret_cast<uint32_t*>(w->key_chain + n);
  w->keys = reinterpret_cast<uint8_t*>(w->buckets + 2 * n);
  uint32_t* words = reinterpret_cast<uint32_t*>(w->keys + kKeySize * n);
  w->group_head = words;
  w->parent = words + n;
  w->old_replyto = words + 2 * n;
  w->old_first = words + 3 * n;
  w->old_second = words + 4 * n;
  uint32_t* threads = reinterpret_cast<uint32_t*>(w->keys);
  w->by_umsgid = threads;
  w->forest.count = count;
  w->forest.messages = w->messages;
  w->forest.by_umsgid = w->by_umsgid;
  w->forest.parent = w->parent;
  w->forest.first_answer = threads + n;
  w->forest.next_answer = threads + 2 * n;
  w->forest.mark = threads + 3 * n;
  w->new_replyto = threads + 4 * n;
  w->new_first_reply = threads + 5 * n;
}

inline uint32_t Umsgid(const ReplyWork& w, uint32_t m) { return UmsgidOf(w.messages[m]); }

// A Squish base: frames reached through the index, the keys in the control
// information, TimEd writing up to nine answers into replies[0..8].
struct SquishReading {
  struct Files {
    const char* index_path;
    FileHandle* index_file;
  };
  using Frames = SquishFrames;
  static constexpr bool kSiblingLists = false;
  static constexpr int kWordsUsed = 1 + kReplySlots;
  static constexpr uint32_t kScanParts = kFrameLinkWords | kFrameControl;

  static HeadResult Begin(LinkRun* run, const Files& files, int32_t* changed, int32_t* total, uint8_t** work) {
    return BeginLinkerRun(run, files.index_path, files.index_file, kReplyChainBytesPerMessage, changed, total, work);
  }
  // Step 1: the messages in frame order.
  static void PutInFileOrder(const uint8_t* work, uint32_t count, uint64_t* messages, uint64_t* temp) {
    MessagesInFrameOrder(IndexRecords(work, static_cast<int32_t>(count), kReplyChainBytesPerMessage), count,
                         messages, temp);
  }
  template <class Visit>
  static bool ForEach(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
    return ForEachFrame(run, messages, count, parts, visit);
  }
  // The link words: replyto, replies[0], and replies[1] when replies[2..8]
  // are 0, else kSecondAndMore.
  static void ReadOldWords(const uint8_t* header, uint32_t* replyto, uint32_t* first, uint32_t* second) {
    *replyto = Load32LE(header + kReplyToOffset);
    *first = Load32LE(header + kRepliesOffset);
    const uint32_t next = Load32LE(header + kRepliesOffset + 4);
    uint32_t more = 0;
    for (int k = 2; k < kReplySlots; ++k) more |= Load32LE(header + kRepliesOffset + 4 * k);
    *second = more == 0 && next != kSecondAndMore ? next : kSecondAndMore;
  }
  // Scans the control information behind header into the two keys.
  static bool ReadKeys(LinkRun* run, const uint8_t* header, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
    uint32_t length = 0;
    const uint8_t* control = LocateControl(run, header, &length);
    if (control == nullptr) return false;
    ScanKludges(control, length, area_hash, msgid, reply);
    return true;
  }
};

// A Jam base: the live messages as BeginJamRun leaves them (checked, in
// header order), the keys in the subfields, TimEd writing the first answer
// and the next sibling (Reply1st, ReplyNext) in place of a list.
struct JamReading {
  using Files = JamRunFiles;
  using Frames = JamFrames;
  static constexpr bool kSiblingLists = true;
  static constexpr int kWordsUsed = 3;
  static constexpr uint32_t kScanParts = kFrameLinkWords | kFrameControl;

  static HeadResult Begin(LinkRun* run, const Files& files, int32_t* changed, int32_t* total, uint8_t** work) {
    return BeginJamRun(run, files.index_path, files.index_file, files.text_size, kReplyChainBytesPerMessage, changed,
                       total, work);
  }
  static void PutInFileOrder(const uint8_t*, uint32_t, uint64_t*, uint64_t*) {}
  template <class Visit>
  static bool ForEach(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
    return ForEachJamHeader(run, messages, count, parts, visit);
  }
  // ReplyTo, Reply1st and ReplyNext as they are (the write-back compares
  // them all).
  static void ReadOldWords(const uint8_t* header, uint32_t* replyto, uint32_t* first, uint32_t* second) {
    *replyto = Load32LE(header + kJamReplyToOffset);
    *first = Load32LE(header + kJamReply1stOffset);
    *second = Load32LE(header + kJamReplyNextOffset);
  }
  static bool ReadKeys(LinkRun* run, const uint8_t* header, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
    return ReadJamKeys(run, header, area_hash, msgid, reply);
  }
};

// Step 2. The keys of one message as read, waiting for their turn in the
// table: the MSGID key is already in keys[message].
struct ReadKeysOf {
  uint32_t message;
  bool has_msgid;
  bool has_reply;
  uint32_t msgid_hash;
  uint32_t reply_hash;
  uint8_t reply[kKeySize];
};

// Reads the link words and the keys of message m.
template <class Format>
bool ReadMessage(LinkRun* run, ReplyWork* w, uint32_t m, const uint8_t* header, ReadKeysOf* out) {
  Format::ReadOldWords(header, &w->old_replyto[m], &w->old_first[m], &w->old_second[m]);

  LinkKey msgid;
  LinkKey reply;
  if (!Format::ReadKeys(run, header, w->area_hash, &msgid, &reply)) return false;
  out->message = m;
  out->has_msgid = !IsEmptyKey(msgid);
  out->has_reply = !IsEmptyKey(reply);
  if (out->has_msgid) {
    uint8_t* key = w->keys + kKeySize * static_cast<uint64_t>(m);
    StoreKey(msgid, key);
    out->msgid_hash = HashKey(w->table, key);
  }
  if (out->has_reply) {
    StoreKey(reply, out->reply);
    out->reply_hash = HashKey(w->table, out->reply);
  }
  return true;
}

// Enters the MSGID key of a message into the table and looks its REPLY key
// up, in that order: a message may answer itself.
void EnterKeys(ReplyWork* w, const ReadKeysOf& read) {
  const uint32_t m = read.message;
  if (read.has_msgid) {
    const uint8_t* key = w->keys + kKeySize * static_cast<uint64_t>(m);
    const uint32_t entry = FindKey(w->table, key, read.msgid_hash);
    if (entry == kNoMessage) {
      InsertKey(&w->table, m, read.msgid_hash);
      w->group_head[m] = m;
    } else if (Umsgid(*w, m) < Umsgid(*w, w->group_head[entry])) {
      w->group_head[entry] = m;
    }
  }
  if (!read.has_reply) {
    w->parent[m] = kNoMessage;
    return;
  }
  const uint32_t entry = FindKey(w->table, read.reply, read.reply_hash);
  w->parent[m] = entry == kNoMessage ? kNotRead : entry;
}

// Every frame in file order. A message's keys enter the table two messages
// after they were read (first its bucket, then the first entry there is
// fetched meanwhile; with a million messages, waiting for these lines took
// half of a run). Every message still sees the MSGID of every message
// before it in the file.
template <class Format>
bool ScanMessages(LinkRun* run, ReplyWork* w) {
  constexpr uint32_t kStages = 3;
  ReadKeysOf stage[kStages];
  uint32_t read = 0;
  const uint32_t parts = Format::kScanParts;
  const bool ok = Format::ForEach(run, w->messages, w->count, parts, [&](uint32_t m, const uint8_t* header) {
    ReadKeysOf& now = stage[read % kStages];
    if (!ReadMessage<Format>(run, w, m, header, &now)) return false;
    if (now.has_msgid) PrefetchBucket(w->table, now.msgid_hash);
    if (now.has_reply) PrefetchBucket(w->table, now.reply_hash);
    if (read >= 1) {
      const ReadKeysOf& before = stage[(read - 1) % kStages];
      if (before.has_msgid) PrefetchFirstEntry(w->table, before.msgid_hash);
      if (before.has_reply) PrefetchFirstEntry(w->table, before.reply_hash);
    }
    if (read >= 2) EnterKeys(w, stage[(read - 2) % kStages]);
    ++read;
    return true;
  });
  if (!ok) return false;
  for (uint32_t k = read >= 2 ? read - 2 : 0; k < read; ++k) EnterKeys(w, stage[k % kStages]);
  return true;
}

// The REPLY key of the message whose header is given, into key.
template <class Format>
bool ReadReplyKeyAgain(LinkRun* run, const ReplyWork& w, const uint8_t* header, uint8_t* key) {
  LinkKey msgid;
  LinkKey reply;
  if (!Format::ReadKeys(run, header, w.area_hash, &msgid, &reply)) return false;
  StoreKey(reply, key);
  return true;
}

// Steps 3 and 5: the REPLY keys of the selected messages read once more,
// in frame order, each handed to look_up(m, key, hash) two keys after it
// was read: meanwhile its bucket and then the first entry there are asked
// for, as in ScanMessages. (Step 3 of a second Reply run at a million
// messages: 56 ms reading and looking up one key after the other, 50 with
// the frames prefetched, 29 with the table lines too.)
template <class Format, class Selected, class LookUp>
bool LookUpReplyKeysAgain(LinkRun* run, ReplyWork* w, Selected&& selected, LookUp&& look_up) {
  struct Pending {
    uint32_t message;
    uint32_t hash;
    uint8_t key[kKeySize];
  };
  constexpr uint32_t kSlots = 3;
  Pending pending[kSlots];
  uint32_t read = 0;
  const bool ok = ForSelectedFrames<typename Format::Frames>(
      run, w->messages, w->count, kFrameControl, selected, [&](uint32_t m, const uint8_t* header) {
        Pending& now = pending[read % kSlots];
        now.message = m;
        if (!ReadReplyKeyAgain<Format>(run, *w, header, now.key)) return false;
        now.hash = HashKey(w->table, now.key);
        PrefetchBucket(w->table, now.hash);
        if (read >= 1) PrefetchFirstEntry(w->table, pending[(read - 1) % kSlots].hash);
        if (read >= 2) {
          const Pending& due = pending[(read - 2) % kSlots];
          look_up(due.message, due.key, due.hash);
        }
        ++read;
        return true;
      });
  if (!ok) return false;
  for (uint32_t k = read >= 2 ? read - 2 : 0; k < read; ++k) {
    const Pending& due = pending[k % kSlots];
    look_up(due.message, due.key, due.hash);
  }
  return true;
}

// Step 3: REPLY keys read before the MSGID they name (or answering a
// message that is missing) are looked up again in the full table.
template <class Format>
bool LookUpLateAnswers(LinkRun* run, ReplyWork* w) {
  return LookUpReplyKeysAgain<Format>(
      run, w, [&](uint32_t m) { return w->parent[m] == kNotRead; },
      [&](uint32_t m, const uint8_t* key, uint32_t hash) {
        const uint32_t entry = FindKey(w->table, key, hash);
        w->parent[m] = entry == kNoMessage ? kMissing : entry;
      });
}

// Step 4: from table entries to messages. Answers to missing messages keep
// their mark for step 5 when keep_missing is set.
void ResolveParents(ReplyWork* w, bool keep_missing) {
  for (uint32_t m = 0; m < w->count; ++m) {
    const uint32_t entry = w->parent[m];
    if (entry < kLowestMark) {
      w->parent[m] = w->group_head[entry];
    } else if (entry != kMissing || !keep_missing) {
      w->parent[m] = kNoMessage;
    }
  }
}

// Step 5 (Reply): answers to one missing message, grouped by their REPLY
// key, read once more, in file order. The answer of lowest umsgid leads its
// group; the others follow it. Until the groups are complete, parent holds
// kInGroup with the group's table entry, then with its leader.
constexpr uint32_t kInGroup = 0x80000000u;  // above every message number

template <class Format>
bool GroupAnswersToMissing(LinkRun* run, ReplyWork* w) {
  ResetKeyTable(&w->table, w->keys, kKeySize, w->key_chain, w->buckets, w->count);
  const bool ok = LookUpReplyKeysAgain<Format>(
      run, w, [&](uint32_t m) { return w->parent[m] == kMissing; },
      [&](uint32_t m, const uint8_t* key, uint32_t hash) {
        uint32_t entry = FindKey(w->table, key, hash);
        if (entry == kNoMessage) {
          // The table finds its keys in keys[m].
          std::memcpy(w->keys + kKeySize * static_cast<uint64_t>(m), key, kKeySize);
          InsertKey(&w->table, m, hash);
          w->group_head[m] = m;
          entry = m;
        } else if (Umsgid(*w, m) < Umsgid(*w, w->group_head[entry])) {
          w->group_head[entry] = m;
        }
        w->parent[m] = kInGroup | entry;
      });
  if (!ok) return false;
  auto in_group = [](uint32_t parent) { return parent != kNoMessage && (parent & kInGroup) != 0; };
  for (uint32_t m = 0; m < w->count; ++m) {
    if (in_group(w->parent[m])) w->parent[m] = kInGroup | w->group_head[w->parent[m] & ~kInGroup];
  }
  // follows takes group_head's place.
  uint32_t* follows = w->group_head;
  for (uint32_t m = 0; m < w->count; ++m) {
    follows[m] = kNoMessage;
    if (!in_group(w->parent[m])) continue;
    const uint32_t leader = w->parent[m] & ~kInGroup;
    if (leader != m) follows[m] = leader;
    w->parent[m] = kNoMessage;
  }
  w->forest.follows = follows;
  return true;
}

// The new link words of message m, and whether they may differ from those
// its header held (replies[2..8] that were or become non-zero are compared
// with the header itself).
bool MayDiffer(const ReplyWork& w, uint32_t m, const LinkWords& words) {
  uint32_t more = 0;
  for (int k = 2; k < kReplySlots; ++k) more |= words.replies[k];
  const bool rest_may_differ = more != 0 || w.old_second[m] == kSecondAndMore || words.replies[1] != w.old_second[m];
  return words.replyto != w.old_replyto[m] || words.replies[0] != w.old_first[m] || rest_may_differ;
}

// TimEd: replyto the parent; then either the first nine answers
// (replies[0..8]), or, with sibling lists, the first answer and the next
// answer to the same parent (replies[0] and replies[1]), however many
// answers there are.
template <class Format>
bool TreeWords(const ReplyWork& w, uint32_t m, LinkWords* words) {
  const uint32_t parent = w.parent[m];
  words->replyto = parent == kNoMessage ? 0 : Umsgid(w, parent);
  uint32_t answer = w.forest.first_answer[m];
  if constexpr (Format::kSiblingLists) {
    const uint32_t sibling = w.forest.next_answer[m];
    std::memset(words->replies, 0, sizeof words->replies);
    words->replies[0] = answer == kNoMessage ? 0 : Umsgid(w, answer);
    words->replies[1] = sibling == kNoMessage ? 0 : Umsgid(w, sibling);
  } else {
    for (int slot = 0; slot < kReplySlots; ++slot) {
      words->replies[slot] = answer == kNoMessage ? 0 : Umsgid(w, answer);
      if (answer != kNoMessage) answer = w.forest.next_answer[answer];
    }
  }
  return MayDiffer(w, m, *words);
}

// Asks for what TreeWords(m) reads in no predictable order: the umsgids of
// m's parent and first answer, and where the second answer is found (or,
// with sibling lists, the umsgid of the next sibling).
template <class Format>
void PrefetchTreeWords(const ReplyWork& w, uint32_t m) {
  if (m >= w.count) return;
  const uint32_t parent = w.parent[m];
  if (parent != kNoMessage) PrefetchForRead(&w.messages[parent]);
  if constexpr (Format::kSiblingLists) {
    const uint32_t sibling = w.forest.next_answer[m];
    if (sibling != kNoMessage) PrefetchForRead(&w.messages[sibling]);
  }
  const uint32_t first = w.forest.first_answer[m];
  if (first == kNoMessage) return;
  PrefetchForRead(&w.messages[first]);
  if constexpr (!Format::kSiblingLists) PrefetchForRead(&w.forest.next_answer[first]);
}

bool ChainWords(const ReplyWork& w, uint32_t m, LinkWords* words) {
  std::memset(words, 0, sizeof *words);
  words->replyto = w.new_replyto[m];
  words->replies[0] = w.new_first_reply[m];
  return MayDiffer(w, m, *words);
}

// The whole run over one area (LinkReplyChains reads as the list at the
// top of this file).
template <class Format>
bool LinkArea(int32_t link_type, LinkRun* run, const typename Format::Files& files, int32_t* changed,
              int32_t* total) {
  uint8_t* work = nullptr;
  const HeadResult head = Format::Begin(run, files, changed, total, &work);
  if (head == HeadResult::kFailed) return false;
  if (head == HeadResult::kEmpty) return true;

  ReplyWork w;
  CarveWorkArea(work, static_cast<uint32_t>(*total), &w);
  w.area_hash = TextHash(run->area_tag);

  // 1. Messages in frame order.
  Format::PutInFileOrder(work, w.count, w.messages, w.sort_space);

  // 2.-4. Every message's parent.
  ResetKeyTable(&w.table, w.keys, kKeySize, w.key_chain, w.buckets, w.count);
  if (!ScanMessages<Format>(run, &w) || !LookUpLateAnswers<Format>(run, &w)) return false;
  const bool reply = link_type != kTimEd && link_type != kFlat;
  ResolveParents(&w, reply);
  if (reply && !GroupAnswersToMissing<Format>(run, &w)) return false;

  // 6. The threads. The key table's storage is reused from here on.
  OrderByUmsgid(w.messages, w.count, w.by_umsgid, w.sort_space);
  using Frames = typename Format::Frames;
  if (link_type == kTimEd) {
    BreakCycles(&w.forest);
    ListAnswers(&w.forest);
    // 7. The write-back.
    // The write-back asks for the words of the messages in frame order;
    // the parts of the tree they are made of are asked for kAhead messages
    // before. (A second TimEd run at a million messages: the write-back
    // 75 ms without, 48 with.)
    constexpr uint32_t kAhead = 8;
    return WriteChangedLinks<Frames>(run, w.messages, w.count, Format::kWordsUsed,
                                     [&](uint32_t m, LinkWords* words) {
                                       PrefetchTreeWords<Format>(w, m + kAhead);
                                       return TreeWords<Format>(w, m, words);
                                     },
                                     changed);
  }
  ListAnswers(&w.forest);
  if (WalkChains(w.forest, w.new_replyto, w.new_first_reply) < w.count) {
    // Some messages hang on a reply cycle: break the cycles, walk again.
    BreakCycles(&w.forest);
    ListAnswers(&w.forest);
    WalkChains(w.forest, w.new_replyto, w.new_first_reply);
  }
  // 7. The write-back.
  return WriteChangedLinks<Frames>(run, w.messages, w.count, Format::kWordsUsed,
                                   [&](uint32_t m, LinkWords* words) { return ChainWords(w, m, words); }, changed);
}

}  // namespace

bool LinkReplyChains(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                     int32_t* changed, int32_t* total) {
  return LinkArea<SquishReading>(link_type, run, {index_path, index_file}, changed, total);
}

bool LinkJamReplyChains(int32_t link_type, LinkRun* run, const JamRunFiles& files, int32_t* changed,
                        int32_t* total) {
  return LinkArea<JamReading>(link_type, run, files, changed, total);
}
