// The steps both linkers share, between the linker head (which reads the
// index into the work area) and their own work:
//
//   MessagesInFrameOrder  the messages from the index records, sorted by
//                         their place in the data file;
//   OrderByUmsgid         the same messages listed by ascending umsgid;
//   ForEachFrame          every frame in file order, checked, with the link
//                         words its header holds now;
//   WriteChangedLinks     the new link words of the messages that need them,
//                         in file order, each word with one 32-bit store.
//
// A message is one 64-bit word: its frame offset (sign bit flipped, so that
// the words order as the signed offsets) in the high half and its umsgid in
// the low half. Ordering messages by frame offset is ordering these words.
#pragma once

#include <cstdint>

#include "base/high_half_sort.h"
#include "base/linker.h"
#include "base/squish_layout.h"

// "No message" in the linkers' arrays of message numbers. A base holds at
// most 2^31 - 1 messages, so no message number has this value.
constexpr uint32_t kNoMessage = 0xFFFFFFFFu;

inline uint64_t PackMessage(int32_t frame_offset, uint32_t umsgid) {
  return static_cast<uint64_t>(static_cast<uint32_t>(frame_offset) ^ 0x80000000u) << 32 | umsgid;
}
inline int32_t FrameOffsetOf(uint64_t message) {
  return static_cast<int32_t>(static_cast<uint32_t>(message >> 32) ^ 0x80000000u);
}
inline uint32_t UmsgidOf(uint64_t message) { return static_cast<uint32_t>(message); }

// Turns the count index records at index into messages[0..count) in
// ascending frame offset (equal offsets in index order). temp: room for count values, apart from messages;
// it may overlap the index records, which are all read before temp is used.
void MessagesInFrameOrder(const uint8_t* index, uint32_t count, uint64_t* messages, uint64_t* temp);

// by_umsgid[k]: the number of the message with the k-th smallest umsgid.
// temp: room for 2 x count values, apart from messages and by_umsgid.
void OrderByUmsgid(const uint64_t* messages, uint32_t count, uint32_t* by_umsgid, uint64_t* temp);

// The parts of a frame that a pass reads: PrefetchFrame asks for them, and
// ForEachFrame checks that the control information (kFrameControl) lies
// inside the frame.
enum FrameParts : uint32_t {
  kFrameHeader = 1,     // frame id, frame_length and control_length
  kFrameSubject = 2,    // the subject field
  kFrameLinkWords = 4,  // replyto and replies
  kFrameControl = 8,    // the first 128 bytes of the control information
};

// Hints that the given parts of message's frame will be read soon. Never
// faults.
void PrefetchFrame(const LinkRun* run, uint64_t message, uint32_t parts);

static_assert(kRepliesOffset == kReplyToOffset + 4, "the ten link words lie one behind the other");

// The link words of one message header: replyto, then replies[0..8].
struct LinkWords {
  uint32_t replyto;
  uint32_t replies[kReplySlots];
};

// Visits messages[0..count) (in frame order) front to back. For each, the
// frame is checked and its header located (LocateMessageHeader reports a
// damaged frame or a fault; two messages of one frame, which stand next to
// each other, are reported by ReportSharedFrame; a frame that overlaps the
// one before it or the base header, or is too short for its header and,
// when parts hold kFrameControl, its control information, by
// ReportFrameOutOfPlace); visit(i, header) is then
// called with the message's number and its MessageHeader, and returns false
// after reporting a failure of its own. Frames a few messages ahead are
// prefetched: the frame header and the given parts (FrameParts). Returns
// false at the first failure.
template <class Visit>
bool ForEachFrame(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Visit&& visit) {
  constexpr uint32_t kAhead = 8;
  parts |= kFrameHeader;
  const bool reads_control = (parts & kFrameControl) != 0;
  uint64_t frame_end = kBaseHeaderSize;  // where the frames visited so far end
  for (uint32_t i = 0; i < count && i < kAhead; ++i) PrefetchFrame(run, messages[i], parts);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) PrefetchFrame(run, messages[i + kAhead], parts);
    const int32_t frame_offset = FrameOffsetOf(messages[i]);
    if (i > 0 && FrameOffsetOf(messages[i - 1]) == frame_offset) {
      ReportSharedFrame(run, frame_offset, UmsgidOf(messages[i - 1]), UmsgidOf(messages[i]));
      return false;
    }
    uint8_t* header = LocateMessageHeader(run, frame_offset, UmsgidOf(messages[i]));
    if (header == nullptr) return false;
    if (!FrameInPlace(run, header, frame_offset, reads_control, &frame_end)) {
      FrameBefore before;
      if (i > 0) {
        before = {frame_end, true, UmsgidOf(messages[i - 1]), FrameOffsetOf(messages[i - 1])};
      }
      ReportFrameOutOfPlace(run, header, frame_offset, UmsgidOf(messages[i]), reads_control, before);
      return false;
    }
    if (!visit(i, header)) return false;
  }
  return true;
}

// How the steps below reach the headers of a base format: Locate(run,
// message) checks and returns a message's header (null after a report),
// Prefetch(run, message, parts) hints at the parts (FrameParts) of it that
// will be read, and the link words stand one behind the other from
// kLinkWordsOffset of the header. The Squish frames; the Jam headers have
// their twin in link/jam_steps.h.
struct SquishFrames {
  static constexpr uint64_t kLinkWordsOffset = kReplyToOffset;
  static uint8_t* Locate(LinkRun* run, uint64_t message) {
    return LocateMessageHeader(run, FrameOffsetOf(message), UmsgidOf(message));
  }
  static void Prefetch(const LinkRun* run, uint64_t message, uint32_t parts) { PrefetchFrame(run, message, parts); }
};

// Visits, front to back, the messages i of messages[0..count) (in frame
// order) for which selected(i) holds, as ForEachFrame does but without the
// check for shared frames (a pass after ForEachFrame has made it): the
// frame is checked, visit(i, header) called, false returned at the first
// failure. selected(i) is asked a few selected messages ahead of the visits
// (never for a message already visited), so that their frames, which may
// lie far apart, are prefetched meanwhile.
template <class Frames = SquishFrames, class Selected, class Visit>
bool ForSelectedFrames(LinkRun* run, const uint64_t* messages, uint32_t count, uint32_t parts, Selected&& selected,
                       Visit&& visit) {
  constexpr uint32_t kAhead = 8;
  parts |= kFrameHeader;
  uint32_t ahead[kAhead];  // the selected messages found, not yet visited
  uint32_t found = 0;
  uint32_t visited = 0;
  uint32_t next = 0;  // the next message to ask selected about
  auto find_ahead = [&] {
    for (; next < count && found - visited < kAhead; ++next) {
      if (!selected(next)) continue;
      ahead[found++ % kAhead] = next;
      Frames::Prefetch(run, messages[next], parts);
    }
  };
  find_ahead();
  while (visited < found) {
    const uint32_t i = ahead[visited++ % kAhead];
    find_ahead();
    uint8_t* header = Frames::Locate(run, messages[i]);
    if (header == nullptr || !visit(i, header)) return false;
  }
  return true;
}

// The updating phase (BeginUpdating), over messages[0..count) in frame
// order. new_words(i, &words) gives message i's new link words and returns
// whether they may differ from those in its header (false when the words
// the linker read there show they do not; it reads nothing of the base).
// It is asked for every message, in frame order. Of a message that may
// differ, the first `words_used` words (1 + the reply slots the linker
// writes) are compared with the header and stored where they differ;
// *changed counts the messages of which a word was stored. False after a
// reported fault; the headers before it stay written. With
// run->compare_only nothing is stored and the phase stays reading: the
// messages whose words differ are counted in *changed and handed to
// run->differs. Frames: the base format (SquishFrames above); its link
// words are words[0] = replyto and words[1 + k] = replies[k] of LinkWords
// in their order.
template <class Frames = SquishFrames, class NewWords>
bool WriteChangedLinks(LinkRun* run, const uint64_t* messages, uint32_t count, int words_used,
                       NewWords&& new_words, int32_t* changed) {
  const bool compare_only = run->compare_only;
  if (!compare_only) BeginUpdating(run);
  // The messages that may differ wait in a ring of kAhead, their headers
  // asked for as they enter, and are written when it is full: kAhead
  // headers are on their way however few messages differ. (A second TimEd
  // run compares about one header in seventeen; with the headers asked for
  // eight messages ahead instead, its write-back took 70 ms, not 64, at a
  // million messages.)
  constexpr uint32_t kAhead = 16;
  struct Pending {
    uint32_t i;
    LinkWords words;
  } ring[kAhead];
  uint32_t entered = 0;
  uint32_t written = 0;
  auto write_oldest = [&] {
    const Pending& p = ring[written++ % kAhead];
    uint8_t* header = Frames::Locate(run, messages[p.i]);
    if (header == nullptr) return false;
    if (compare_only) {
      uint32_t now[1 + kReplySlots];
      uint32_t would[1 + kReplySlots];
      would[0] = p.words.replyto;
      for (int k = 0; k < kReplySlots; ++k) would[1 + k] = p.words.replies[k];
      bool differ = false;
      for (int w = 0; w < words_used; ++w) {
        now[w] = Load32LE(header + Frames::kLinkWordsOffset + 4 * w);
        differ = differ || now[w] != would[w];
      }
      if (differ) {
        ++*changed;
        if (run->differs != nullptr) run->differs(run->differs_context, UmsgidOf(messages[p.i]), now, would, words_used);
      }
      return true;
    }
    bool stored = false;
    for (int w = 0; w < words_used; ++w) {
      uint8_t* at = header + Frames::kLinkWordsOffset + 4 * w;
      const uint32_t value = w == 0 ? p.words.replyto : p.words.replies[w - 1];
      if (Load32LE(at) != value) {
        Store32LE(at, value);
        stored = true;
      }
    }
    if (stored) ++*changed;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (entered - written == kAhead && !write_oldest()) return false;
    Pending& slot = ring[entered % kAhead];
    if (!new_words(i, &slot.words)) continue;
    slot.i = i;
    ++entered;
    Frames::Prefetch(run, messages[i], kFrameLinkWords);
  }
  while (written < entered) {
    if (!write_oldest()) return false;
  }
  return true;
}
