#include "link/reply_chains.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/squish_layout.h"
#include "link/kludge_scanner.h"
#include "link/ref_sort.h"

// Work area, for n = message_count (sized for max(n, 500) messages):
//   [0, 8n)        key list: 2n uint32 key references; its second half
//                  [4n, 8n) is the record-reference list before the scan
//                  and again before the write-back
//   [8n, 120n)     n MsgLinkRecords of 112 bytes; the index is read into
//                  the last 12n bytes and converted front to back
// A key reference is 2 x record + 1 for the record's msgid_key and
// 2 x record for its reply_key; a record reference is the record's number.
// References are 32-bit so that 120 bytes per message hold on every build.
//
// Results and chain links reuse the storage of the keys once the keys are
// grouped: new_replyto is reply_key.id_value, new_replies[0..8] are the
// nine words from msgid_key on, and chain_prev / chain_next are the first
// two words of each key's id_text. reply_key.umsgid is never overwritten,
// so it is the message's umsgid throughout.

namespace {

struct MsgLinkRecord {
  int32_t frame_offset;
  uint32_t old_replyto;
  uint32_t old_replies[kReplySlots];
  LinkKey reply_key;
  LinkKey msgid_key;
  uint32_t last_reply_slot;  // new_replies[8]; the walk's mark before that
};
static_assert(sizeof(MsgLinkRecord) == 112, "a work record is 112 bytes");
static_assert(offsetof(MsgLinkRecord, last_reply_slot) == offsetof(MsgLinkRecord, msgid_key) + sizeof(LinkKey),
              "new_replies runs from msgid_key into the word behind it");
static_assert(kReplyChainBytesPerMessage == sizeof(MsgLinkRecord) + 2 * sizeof(uint32_t),
              "two key references and one record per message");

constexpr uint32_t kNone = 0xFFFFFFFFu;  // no key; never a valid reference

// Marks in last_reply_slot during the threading pass. A search for a reply
// cycle started at record i marks the records on its path kSearchMark + i.
constexpr uint32_t kUnvisited = 0;
constexpr uint32_t kVisited = 1;
constexpr uint32_t kSearchMark = 2;

enum LinkTypeValue : int32_t { kTimEd = 1, kFlat = 2 };

inline uint32_t RecordOf(uint32_t key_ref) { return key_ref >> 1; }
inline bool IsMsgidKey(uint32_t key_ref) { return (key_ref & 1u) != 0; }
inline uint32_t MsgidRef(uint32_t record) { return 2 * record + 1; }
inline uint32_t ReplyRef(uint32_t record) { return 2 * record; }

struct Work {
  uint32_t count;
  uint32_t* keys;         // 2 x count key references
  uint32_t* record_refs;  // count record references (second half of keys)
  MsgLinkRecord* records;
};

inline LinkKey* Key(const Work& w, uint32_t key_ref) {
  MsgLinkRecord* r = &w.records[RecordOf(key_ref)];
  return IsMsgidKey(key_ref) ? &r->msgid_key : &r->reply_key;
}

inline uint32_t Umsgid(const Work& w, uint32_t record) { return w.records[record].reply_key.umsgid; }

inline uint32_t ChainPrev(const LinkKey* k) {
  uint32_t v;
  std::memcpy(&v, k->id_text, 4);
  return v;
}
inline uint32_t ChainNext(const LinkKey* k) {
  uint32_t v;
  std::memcpy(&v, k->id_text + 4, 4);
  return v;
}
inline void SetChainPrev(LinkKey* k, uint32_t v) { std::memcpy(k->id_text, &v, 4); }
inline void SetChainNext(LinkKey* k, uint32_t v) { std::memcpy(k->id_text + 4, &v, 4); }

inline uint8_t* NewReplies(MsgLinkRecord* r) {
  return reinterpret_cast<uint8_t*>(r) + offsetof(MsgLinkRecord, msgid_key);
}
inline void SetNewReply(MsgLinkRecord* r, int slot, uint32_t v) { std::memcpy(NewReplies(r) + 4 * slot, &v, 4); }
inline uint32_t NewReply(MsgLinkRecord* r, int slot) {
  uint32_t v;
  std::memcpy(&v, NewReplies(r) + 4 * slot, 4);
  return v;
}
inline void SetNewReplyTo(MsgLinkRecord* r, uint32_t v) { r->reply_key.id_value = v; }

inline bool IsEmptyKey(const LinkKey* k) { return k->id_value == 0 && k->id_text[0] == 0; }

// id_text as a zero-terminated text; the stored terminator keeps it within
// the 24 bytes, the bound only guards against a record that lacks one.
// Eight bytes at a time while they agree and hold no terminator: matching
// keys (an id and its answers) compare their whole texts in the sort and
// in the group walk.
inline bool HasZeroByte(uint64_t v) {
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

inline int CompareText(const uint8_t* a, const uint8_t* b) {
  static_assert(kLinkKeyTextSize % 8 == 0, "the text is compared in words of eight bytes");
  for (int w = 0; w < kLinkKeyTextSize; w += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + w, 8);
    std::memcpy(&y, b + w, 8);
    if (x == y && !HasZeroByte(x)) continue;
    for (int i = w; i < w + 8; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      if (a[i] == 0) return 0;
    }
  }
  return 0;
}

inline bool KeysMatch(const LinkKey* a, const LinkKey* b) {
  return a->id_value == b->id_value && CompareText(a->id_text, b->id_text) == 0;
}

// OrderByLinkKey, made complete by the reference itself so that equal keys
// (a message answering its own id, or duplicated umsgids) sort the same way
// in every run.
struct OrderByLinkKey {
  const Work* w;
  bool operator()(uint32_t a, uint32_t b) const {
    const LinkKey* ka = Key(*w, a);
    const LinkKey* kb = Key(*w, b);
    if (ka->id_value != kb->id_value) return ka->id_value < kb->id_value;
    const int text = CompareText(ka->id_text, kb->id_text);
    if (text != 0) return text < 0;
    if (ka->umsgid != kb->umsgid) return ka->umsgid < kb->umsgid;
    return a < b;
  }
  // For SortReferences: id_value, the text as zero-terminated in six
  // big-endian words of four bytes, then umsgid.
  int Levels() const { return 8; }
  uint32_t Value(uint32_t ref, int level) const {
    const LinkKey* k = Key(*w, ref);
    if (level == 0) return k->id_value;
    if (level == 7) return k->umsgid;
    const int from = 4 * (level - 1);
    for (int i = 0; i < from; ++i) {
      if (k->id_text[i] == 0) return 0;
    }
    uint32_t v = 0;
    bool ended = false;
    for (int i = from; i < from + 4; ++i) {
      ended = ended || k->id_text[i] == 0;
      v = v << 8 | (ended ? 0u : k->id_text[i]);
    }
    return v;
  }
  const void* Address(uint32_t ref) const { return Key(*w, ref); }
};

// OrderByFrameOffset (signed), with the record number as tie-break.
struct OrderByFrameOffset {
  const Work* w;
  bool operator()(uint32_t a, uint32_t b) const {
    const int32_t fa = w->records[a].frame_offset;
    const int32_t fb = w->records[b].frame_offset;
    if (fa != fb) return fa < fb;
    return a < b;
  }
  // For SortReferences: frame_offset with the sign bit flipped orders as
  // the signed value.
  int Levels() const { return 1; }
  uint32_t Value(uint32_t ref, int) const { return static_cast<uint32_t>(w->records[ref].frame_offset) ^ 0x80000000u; }
  const void* Address(uint32_t ref) const { return &w->records[ref]; }
};

// Puts refs[0..n), record numbers in ascending order, into ascending frame
// offset. Index order is file order in most bases; the check is one pass.
void SortRecordsByFrameOffset(const Work& w, uint32_t* refs, uint32_t n) {
  const OrderByFrameOffset order{&w};
  if (!std::is_sorted(refs, refs + n, order)) SortReferences(refs, n, w.count - 1, order);
}

constexpr uint32_t kFrameAhead = 4;

// Only a hint: an offset outside the view is left to the checked access.
inline void PrefetchFrame(const LinkRun* run, int32_t frame_offset) {
  const uint64_t offset = static_cast<uint64_t>(static_cast<uint32_t>(frame_offset));
  if (frame_offset < 0 || offset + run->frame_header_size + kMessageHeaderSize + 64 > run->view.length) return;
  const uint8_t* header = run->view.data + offset + run->frame_header_size;
  PrefetchForRead(header - run->frame_header_size);
  PrefetchForRead(header + kReplyToOffset);
  PrefetchForRead(header + kMessageHeaderSize);
  PrefetchForRead(header + kMessageHeaderSize + 63);
}

inline bool LinksChange(MsgLinkRecord* r) {
  if (r->reply_key.id_value != r->old_replyto) return true;
  for (int k = 0; k < kReplySlots; ++k) {
    if (NewReply(r, k) != r->old_replies[k]) return true;
  }
  return false;
}

// End of the group of matching keys that starts at list position start.
inline uint64_t GroupEnd(const Work& w, uint64_t start, uint64_t n) {
  const LinkKey* first = Key(w, w.keys[start]);
  uint64_t end = start + 1;
  // The walks over the sorted list visit the records in an order of their
  // own; fetching a few keys ahead hides most of the cache misses.
  constexpr uint64_t kAhead = 16;
  while (end < n) {
    if (end + kAhead < n) {
      const uint8_t* ahead = reinterpret_cast<const uint8_t*>(Key(w, w.keys[end + kAhead]));
      PrefetchForRead(ahead);
      PrefetchForRead(ahead + sizeof(LinkKey) - 1);
    }
    if (!KeysMatch(first, Key(w, w.keys[end]))) break;
    ++end;
  }
  return end;
}

// First position in the sorted list that holds a non-empty key.
inline uint64_t SkipEmptyKeys(const Work& w, uint64_t n) {
  uint64_t j = 0;
  while (j < n && IsEmptyKey(Key(w, w.keys[j]))) ++j;
  return j;
}

// Position of the group's first MSGID key, or end when it has none.
inline uint64_t GroupHead(const Work& w, uint64_t start, uint64_t end) {
  for (uint64_t t = start; t < end; ++t) {
    if (IsMsgidKey(w.keys[t])) return t;
  }
  return end;
}

void ClearNewReplies(MsgLinkRecord* r, int from) {
  for (int slot = from; slot < kReplySlots; ++slot) SetNewReply(r, slot, 0);
}

// Tree links: each answer names its parent, each message its first nine
// answers in ascending umsgid. Three steps over the sorted key list:
//   ResolveAnswers  the parent of every message (the lowest-umsgid holder of
//                   the MSGID its REPLY names, or none), and the key list
//                   pruned to one answer list per parent;
//   BreakTreeCycles no message stays on a cycle of parents;
//   WriteTree       new_replyto and new_replies from the two.
// The parent of a record is kept in the first word of its reply_key's
// id_text, which the key comparisons no longer need once its group has been
// resolved; the marks of the cycle search in last_reply_slot.

inline uint32_t TreeParent(const Work& w, uint32_t record) { return ChainPrev(&w.records[record].reply_key); }
inline void SetTreeParent(const Work& w, uint32_t record, uint32_t parent) {
  SetChainPrev(&w.records[record].reply_key, parent);
}

// Sets every record's parent and rewrites the front of the key list as the
// answer lists: for each group with a head, the REPLY references of its
// answers in ascending umsgid, then the head's MSGID reference. Returns the
// length of the rewritten list. Each group is read whole before it is
// rewritten, and a group never grows, so nothing unread is overwritten.
uint64_t ResolveAnswers(const Work& w) {
  const uint64_t n = 2 * static_cast<uint64_t>(w.count);
  const uint64_t first = SkipEmptyKeys(w, n);
  for (uint64_t j = 0; j < first; ++j) {
    const uint32_t ref = w.keys[j];
    if (!IsMsgidKey(ref)) SetTreeParent(w, RecordOf(ref), kNone);
  }
  uint64_t out = 0;
  uint64_t j = first;
  while (j < n) {
    const uint64_t end = GroupEnd(w, j, n);
    const uint64_t head = GroupHead(w, j, end);
    const uint32_t parent = head == end ? kNone : RecordOf(w.keys[head]);
    for (uint64_t t = j; t < end; ++t) {
      const uint32_t ref = w.keys[t];
      if (IsMsgidKey(ref)) continue;  // the head, or a later holder of its id: no answers
      SetTreeParent(w, RecordOf(ref), parent);
      if (parent != kNone) w.keys[out++] = ref;
    }
    if (parent != kNone) w.keys[out++] = MsgidRef(parent);
    j = end;
  }
  return out;
}

// A message whose chain of parents runs into a cycle (one that answers
// itself, or messages that answer each other in a ring) would give readers
// a replyto loop. Each cycle is broken at its message of lowest umsgid
// (then lowest record), which then answers nothing; everything below it
// keeps its parent. The same cycles are found by every run.
void BreakTreeCycles(const Work& w) {
  for (uint32_t start = 0; start < w.count; ++start) {
    if (w.records[start].last_reply_slot != kUnvisited) continue;
    const uint32_t mark = kSearchMark + start;
    uint32_t node = start;
    while (node != kNone && w.records[node].last_reply_slot == kUnvisited) {
      w.records[node].last_reply_slot = mark;
      node = TreeParent(w, node);
    }
    if (node != kNone && w.records[node].last_reply_slot == mark) {
      uint32_t lowest = node;
      for (uint32_t walk = TreeParent(w, node); walk != node; walk = TreeParent(w, walk)) {
        const uint32_t wu = Umsgid(w, walk);
        const uint32_t lu = Umsgid(w, lowest);
        if (wu < lu || (wu == lu && walk < lowest)) lowest = walk;
      }
      SetTreeParent(w, lowest, kNone);
    }
    // The path from start now ends at a root or at an earlier search's path.
    for (node = start; node != kNone && w.records[node].last_reply_slot != kVisited; node = TreeParent(w, node)) {
      w.records[node].last_reply_slot = kVisited;
    }
  }
}

// answers: the answer lists of ResolveAnswers, `length` references long.
void WriteTree(const Work& w, uint64_t length) {
  for (uint32_t i = 0; i < w.count; ++i) {
    MsgLinkRecord* r = &w.records[i];
    const uint32_t parent = TreeParent(w, i);
    SetNewReplyTo(r, parent == kNone ? 0 : Umsgid(w, parent));
    ClearNewReplies(r, 0);
  }
  uint64_t answers = 0;  // start of the current answer list
  for (uint64_t t = 0; t < length; ++t) {
    const uint32_t ref = w.keys[t];
    if (!IsMsgidKey(ref)) continue;
    MsgLinkRecord* parent = &w.records[RecordOf(ref)];
    int slot = 0;
    for (uint64_t a = answers; a < t && slot < kReplySlots; ++a) {
      const uint32_t answer = RecordOf(w.keys[a]);
      // A message whose cycle was broken here is no longer an answer.
      if (TreeParent(w, answer) != kNone) SetNewReply(parent, slot++, Umsgid(w, answer));
    }
    answers = t + 1;
  }
}

void LinkTree(const Work& w) {
  const uint64_t answer_lists = ResolveAnswers(w);
  BreakTreeCycles(w);
  WriteTree(w, answer_lists);
}

// Chains every group: the head first, then its REPLY keys in list order.
// In Reply a group without a head is headed by its first REPLY key.
void BuildChains(const Work& w, bool chain_headless) {
  const uint64_t n = 2 * static_cast<uint64_t>(w.count);
  const uint64_t first = SkipEmptyKeys(w, n);
  for (uint64_t j = 0; j < first; ++j) {
    LinkKey* k = Key(w, w.keys[j]);
    SetChainPrev(k, kNone);
    SetChainNext(k, kNone);
  }
  uint64_t j = first;
  while (j < n) {
    const uint64_t end = GroupEnd(w, j, n);
    uint64_t head = GroupHead(w, j, end);
    if (head == end && chain_headless) head = j;
    if (head == end) {
      for (uint64_t t = j; t < end; ++t) {
        LinkKey* k = Key(w, w.keys[t]);
        SetChainPrev(k, kNone);
        SetChainNext(k, kNone);
      }
    } else {
      uint32_t prev = w.keys[head];
      SetChainPrev(Key(w, prev), kNone);
      for (uint64_t t = j; t < end; ++t) {
        if (t == head) continue;
        const uint32_t ref = w.keys[t];
        LinkKey* k = Key(w, ref);
        if (IsMsgidKey(ref)) {
          SetChainPrev(k, kNone);  // a duplicate id takes no answers
          SetChainNext(k, kNone);
          continue;
        }
        SetChainPrev(k, prev);
        SetChainNext(Key(w, prev), ref);
        prev = ref;
      }
      SetChainNext(Key(w, prev), kNone);
    }
    j = end;
  }
}

// The message that record answers: the first MSGID key reached by going
// back along its REPLY key's chain. kNone for a thread root.
uint32_t ParentOf(const Work& w, uint32_t record) {
  uint32_t prev = ChainPrev(&w.records[record].reply_key);
  // Earlier REPLY keys of the chain; bounded by the group's size.
  for (uint32_t steps = 0; prev != kNone && !IsMsgidKey(prev) && steps < 2 * w.count; ++steps) {
    prev = ChainPrev(Key(w, prev));
  }
  if (prev == kNone || !IsMsgidKey(prev)) return kNone;
  return RecordOf(prev);
}

// Walks one thread from root in depth-first pre-order and writes it as a
// chain: new_replies[0] forward, new_replyto backward.
void ThreadFrom(const Work& w, uint32_t root) {
  // Every step either visits a new message or climbs one level; the bound
  // only protects against a chain structure that is not a forest.
  const uint64_t step_limit = 8 * static_cast<uint64_t>(w.count) + 8;
  uint64_t steps = 0;
  uint32_t current = root;
  for (;;) {
    MsgLinkRecord* cur = &w.records[current];
    cur->last_reply_slot = kVisited;
    uint32_t next = kNone;
    const uint32_t first_answer = ChainNext(&cur->msgid_key);
    const uint32_t next_sibling = ChainNext(&cur->reply_key);
    if (first_answer != kNone) {
      next = RecordOf(first_answer);
    } else if (next_sibling != kNone) {
      next = RecordOf(next_sibling);
    } else {
      // Climb until an ancestor (or an earlier answer to the same parent)
      // has a following answer.
      uint32_t node = current;
      while (++steps < step_limit) {
        const uint32_t prev = ChainPrev(&w.records[node].reply_key);
        if (prev == kNone) break;
        if (IsMsgidKey(prev)) {
          const uint32_t parent = RecordOf(prev);
          const uint32_t after_parent = ChainNext(&w.records[parent].reply_key);
          if (after_parent != kNone) {
            next = RecordOf(after_parent);
            break;
          }
          node = parent;
        } else {
          node = RecordOf(prev);
        }
      }
    }
    if (next == kNone || w.records[next].last_reply_slot == kVisited || ++steps >= step_limit) {
      SetNewReply(cur, 0, 0);
      SetNewReplyTo(&w.records[root], 0);
      return;
    }
    SetNewReply(cur, 0, Umsgid(w, next));
    SetNewReplyTo(&w.records[next], Umsgid(w, current));
    current = next;
  }
}

// Takes record's REPLY key out of the chain it stands in, closing the gap,
// so that the message answers nothing and roots a thread of its own.
void Unlink(const Work& w, uint32_t record) {
  LinkKey* k = &w.records[record].reply_key;
  const uint32_t prev = ChainPrev(k);
  const uint32_t next = ChainNext(k);
  if (prev != kNone) SetChainNext(Key(w, prev), next);
  if (next != kNone) SetChainPrev(Key(w, next), prev);
  SetChainPrev(k, kNone);
  SetChainNext(k, kNone);
}

// Messages whose chain of answered messages never reaches a root hang on a
// reply cycle. Each cycle is broken at its message of lowest umsgid (then
// lowest record), which is threaded as a root; so every message below it
// is threaded too, and a later run finds the same cycles again.
void ThreadCycles(const Work& w) {
  for (uint32_t start = 0; start < w.count; ++start) {
    if (w.records[start].last_reply_slot != kUnvisited) continue;
    const uint32_t mark = kSearchMark + start;
    uint32_t node = start;
    uint32_t on_cycle = kNone;
    for (;;) {
      w.records[node].last_reply_slot = mark;
      const uint32_t parent = ParentOf(w, node);
      if (parent == kNone || w.records[parent].last_reply_slot == kVisited) {
        break;  // cannot happen for a forest of chains; thread node itself
      }
      if (w.records[parent].last_reply_slot == mark) {
        on_cycle = parent;
        break;
      }
      // A mark of an earlier search cannot remain: each search threads its
      // whole component. Treat it like our own to stay finite.
      if (w.records[parent].last_reply_slot != kUnvisited) {
        on_cycle = parent;
        break;
      }
      node = parent;
    }
    uint32_t lowest = node;
    if (on_cycle != kNone) {
      lowest = on_cycle;
      uint32_t walk = ParentOf(w, on_cycle);
      for (uint32_t steps = 0; walk != kNone && walk != on_cycle && steps < w.count; ++steps) {
        const uint32_t wu = Umsgid(w, walk);
        const uint32_t lu = Umsgid(w, lowest);
        if (wu < lu || (wu == lu && walk < lowest)) lowest = walk;
        walk = ParentOf(w, walk);
      }
    }
    Unlink(w, lowest);
    ThreadFrom(w, lowest);
  }
}

// Threads every message. The marks in last_reply_slot start as kUnvisited
// (set when the records are built); FinishChainRecord completes each record
// afterwards.
void LinkChains(const Work& w, bool chain_headless) {
  BuildChains(w, chain_headless);
  for (uint32_t i = 0; i < w.count; ++i) {
    MsgLinkRecord* r = &w.records[i];
    if (ChainPrev(&r->reply_key) == kNone && r->last_reply_slot == kUnvisited) ThreadFrom(w, i);
  }
  ThreadCycles(w);
}

// The last step of threading for one record, done in the pass that finds
// the changed messages.
inline void FinishChainRecord(MsgLinkRecord* r) {
  if (r->last_reply_slot != kVisited) {
    // Not reached by any walk (only if the chains were not a forest):
    // never leave a key value behind as a link.
    SetNewReplyTo(r, 0);
    SetNewReply(r, 0, 0);
  }
  ClearNewReplies(r, 1);
}

}  // namespace

bool LinkReplyChains(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                     int32_t* changed, int32_t* total) {
  const uint32_t area_hash = TextHash(run->area_tag);
  uint8_t* work_area = nullptr;
  const HeadResult head =
      BeginLinkerRun(run, index_path, index_file, kReplyChainBytesPerMessage, changed, total, &work_area);
  if (head == HeadResult::kFailed) return false;
  if (head == HeadResult::kEmpty) return true;

  Work w;
  w.count = static_cast<uint32_t>(*total);
  w.keys = reinterpret_cast<uint32_t*>(work_area);
  w.record_refs = w.keys + w.count;
  w.records = reinterpret_cast<MsgLinkRecord*>(work_area + 8 * static_cast<uint64_t>(w.count));
  const uint8_t* index = IndexRecords(work_area, *total, kReplyChainBytesPerMessage);

  // Build: record i from index record i. Record i ends before index record
  // i + 1 begins, so each index record is read whole before it is reached.
  for (uint32_t i = 0; i < w.count; ++i) {
    const uint8_t* ir = index + kIndexRecordSize * i;
    const int32_t frame_offset = static_cast<int32_t>(Load32LE(ir + kIndexFrameOffsetOffset));
    const uint32_t umsgid = Load32LE(ir + kIndexUmsgidOffset);
    MsgLinkRecord* r = &w.records[i];
    r->frame_offset = frame_offset;
    r->reply_key.umsgid = umsgid;
    r->msgid_key.umsgid = umsgid;
    r->last_reply_slot = kUnvisited;
  }
  for (uint32_t i = 0; i < w.count; ++i) w.record_refs[i] = i;
  SortRecordsByFrameOffset(w, w.record_refs, w.count);

  // Scan in file order. The two key slots of the j-th message lie before
  // the record reference of the (j + 1)-th, which is read first.
  const MsgLinkRecord* previous = nullptr;
  for (uint32_t j = 0; j < w.count; ++j) {
    // Ask for the frame a few messages ahead: its header and control lines
    // arrive while this one is scanned.
    if (j + kFrameAhead < w.count) PrefetchFrame(run, w.records[w.record_refs[j + kFrameAhead]].frame_offset);
    const uint32_t record = w.record_refs[j];
    w.keys[2 * static_cast<uint64_t>(j)] = MsgidRef(record);
    w.keys[2 * static_cast<uint64_t>(j) + 1] = ReplyRef(record);
    MsgLinkRecord* r = &w.records[record];
    // Records of one frame stand together in frame order.
    if (previous != nullptr && previous->frame_offset == r->frame_offset) {
      ReportSharedFrame(run, r->frame_offset, previous->reply_key.umsgid, r->reply_key.umsgid);
      return false;
    }
    previous = r;
    const uint8_t* header = LocateMessageHeader(run, r->frame_offset, r->reply_key.umsgid);
    if (header == nullptr) return false;
    r->old_replyto = Load32LE(header + kReplyToOffset);
    for (int k = 0; k < kReplySlots; ++k) r->old_replies[k] = Load32LE(header + kRepliesOffset + 4 * k);
    uint32_t control_length = 0;
    const uint8_t* control = LocateControl(run, header, &control_length);
    if (control == nullptr) return false;
    ScanKludges(control, control_length, area_hash, &r->msgid_key, &r->reply_key);
  }

  SortReferences(w.keys, 2 * static_cast<uint64_t>(w.count), 2 * w.count - 1, OrderByLinkKey{&w});

  if (link_type == kTimEd) {
    LinkTree(w);
  } else {
    LinkChains(w, link_type != kFlat);
  }

  // Only the messages whose words change are put in frame order and
  // visited again, so a run over a linked base sorts nothing here and
  // reads the data file once (at 1,000,000 messages the second visit of
  // every frame cost about 0.15 s of a 1.2 s run).
  const bool chains = link_type != kTimEd;
  uint32_t pending = 0;
  for (uint32_t i = 0; i < w.count; ++i) {
    MsgLinkRecord* r = &w.records[i];
    if (chains) FinishChainRecord(r);
    if (LinksChange(r)) w.record_refs[pending++] = i;
  }
  SortRecordsByFrameOffset(w, w.record_refs, pending);

  BeginUpdating(run);
  for (uint32_t j = 0; j < pending; ++j) {
    MsgLinkRecord* r = &w.records[w.record_refs[j]];
    uint8_t* header = LocateMessageHeader(run, r->frame_offset, r->reply_key.umsgid);
    if (header == nullptr) return false;
    const uint32_t new_replyto = r->reply_key.id_value;
    if (new_replyto != r->old_replyto) Store32LE(header + kReplyToOffset, new_replyto);
    for (int k = 0; k < kReplySlots; ++k) {
      const uint32_t value = NewReply(r, k);
      if (value != r->old_replies[k]) Store32LE(header + kRepliesOffset + 4 * k, value);
    }
    ++*changed;
  }
  return true;
}
