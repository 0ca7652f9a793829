#include "link/thread_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/memory.h"
#include "config/area_table.h"
#include "log/log.h"

namespace {

// A loop is shown with at most this many of its umsgids.
constexpr uint32_t kLoopShown = 8;
constexpr size_t kFindingSize = 256;

struct Checker {
  const ThreadArea& area;
  FindingSink sink;
  void* context;
  uint64_t findings;
};

void Report(Checker& c, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void Report(Checker& c, const char* format, ...) {
  char text[kFindingSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  c.sink(c.context, text);
  ++c.findings;
}

// The name of link word `word` in the area's format.
const char* WordName(const Checker& c, int word, char* buffer, size_t size) {
  return LinkWordName(c.area.jam, word, buffer, size);
}

uint32_t Word(const ThreadMessage& m, int word) { return word == 0 ? m.replyto : m.replies[word - 1]; }

void CheckValues(Checker& c, const ThreadMessage& m, int words) {
  char name[16];
  // A Jam base may still hold the headers of deleted messages; a word that
  // names one names nothing the area shows.
  const char* missing = c.area.jam ? "no live message" : "no message";
  for (int w = 0; w < words; ++w) {
    const uint32_t value = Word(m, w);
    if (value == 0) continue;
    if (value == m.umsgid) {
      Report(c, "message %u names itself in %s", m.umsgid, WordName(c, w, name, sizeof name));
    } else if (FindMessage(c.area, value) < 0) {
      Report(c, "message %u: %s names %u, which is %s of the area", m.umsgid, WordName(c, w, name, sizeof name),
             value, missing);
    }
  }
}

// A chain: replies[0] (Jam: Reply1st) names the next message, replyto the
// one before.
void CheckChainNeighbours(Checker& c, const ThreadMessage& m) {
  char buffer[16];
  const char* back = WordName(c, 0, buffer, sizeof buffer);
  const char* on = c.area.jam ? "Reply1st" : "replies[0]";
  const int64_t next = NamedMessage(c.area, m.umsgid, m.replies[0]);
  if (next >= 0 && c.area.messages[next].replyto != m.umsgid) {
    Report(c, "message %u: %s names %u, whose %s is %u", m.umsgid, on, m.replies[0], back,
           c.area.messages[next].replyto);
  }
  const int64_t before = NamedMessage(c.area, m.umsgid, m.replyto);
  if (before >= 0 && c.area.messages[before].replies[0] != m.umsgid) {
    Report(c, "message %u: %s names %u, whose %s is %u", m.umsgid, back, m.replyto, on,
           c.area.messages[before].replies[0]);
  }
}

// A tree: replyto names the parent, which lists its first nine answers.
void CheckTreeNeighbours(Checker& c, const ThreadMessage& m) {
  const int64_t parent = NamedMessage(c.area, m.umsgid, m.replyto);
  if (parent >= 0) {
    const ThreadMessage& p = c.area.messages[parent];
    bool listed = false;
    bool room = false;
    for (int k = 0; k < kReplySlots; ++k) {
      listed = listed || p.replies[k] == m.umsgid;
      room = room || p.replies[k] == 0;
    }
    if (!listed && room) {
      Report(c, "message %u answers %u, which does not list it although a replies slot is free", m.umsgid,
             p.umsgid);
    }
  }
  for (int k = 0; k < kReplySlots; ++k) {
    const int64_t answer = NamedMessage(c.area, m.umsgid, m.replies[k]);
    if (answer >= 0 && c.area.messages[answer].replyto != m.umsgid) {
      Report(c, "message %u: replies[%d] names %u, whose replyto is %u", m.umsgid, k, m.replies[k],
             c.area.messages[answer].replyto);
    }
  }
}

constexpr uint32_t kNoList = UINT32_MAX;

// A Jam tree: ReplyTo names the parent, whose answers form one list, from
// its Reply1st along their ReplyNext. listed_by[i] is the message (into
// area.messages) on whose list message i stands, kNoList for none.
//
// Each list is walked once, the parents in ascending number order; a walk
// ends at the list's end, at a message already on a list (a list that runs
// into another: the word that leads there is reported below) and at a
// message met before on its own list (a loop: readers that follow the list
// would never reach its end). Linear in the number of messages.
void WalkJamLists(Checker& c, uint32_t* listed_by) {
  const ThreadArea& area = c.area;
  for (uint32_t i = 0; i < area.count; ++i) listed_by[i] = kNoList;
  for (uint32_t k = 0; k < area.count; ++k) {
    const uint32_t parent = area.by_umsgid[k];
    const ThreadMessage& p = area.messages[parent];
    int64_t at = NamedMessage(area, p.umsgid, p.replies[0]);
    while (at >= 0) {
      if (listed_by[at] == parent) {
        Report(c, "message %u: its Reply1st/ReplyNext list comes back to %u", p.umsgid, area.messages[at].umsgid);
        break;
      }
      if (listed_by[at] != kNoList) break;
      listed_by[at] = parent;
      const ThreadMessage& m = area.messages[at];
      at = NamedMessage(area, m.umsgid, m.replies[1]);
    }
  }
}

void CheckJamTreeNeighbours(Checker& c, const ThreadMessage& m, const uint32_t* listed_by, uint32_t self) {
  const ThreadArea& area = c.area;
  const int64_t parent = NamedMessage(area, m.umsgid, m.replyto);
  if (parent >= 0 && listed_by[self] != static_cast<uint32_t>(parent)) {
    if (listed_by[self] == kNoList) {
      Report(c, "message %u answers %u, whose Reply1st/ReplyNext list does not name it", m.umsgid, m.replyto);
    } else {
      Report(c, "message %u answers %u but is on the Reply1st/ReplyNext list of %u", m.umsgid, m.replyto,
             area.messages[listed_by[self]].umsgid);
    }
  }
  const int64_t first = NamedMessage(area, m.umsgid, m.replies[0]);
  if (first >= 0 && area.messages[first].replyto != m.umsgid) {
    Report(c, "message %u: Reply1st names %u, whose ReplyTo is %u", m.umsgid, m.replies[0],
           area.messages[first].replyto);
  }
  const int64_t next = NamedMessage(area, m.umsgid, m.replies[1]);
  if (next >= 0) {
    if (parent < 0) {
      Report(c, "message %u: ReplyNext names %u, but it answers no message of the area", m.umsgid, m.replies[1]);
    } else if (area.messages[next].replyto != m.replyto) {
      Report(c, "message %u: ReplyNext names %u, whose ReplyTo is %u, not %u", m.umsgid, m.replies[1],
             area.messages[next].replyto, m.replyto);
    }
  }
}

// Follows replyto from every message once. A walk that meets a message of
// its own path has found a loop; messages of finished walks are not
// entered again, so each loop is reported once and the search is linear.
bool CheckLoops(Checker& c) {
  const ThreadArea& area = c.area;
  enum : uint8_t { kNew = 0, kOnPath = 1, kDone = 2 };
  uint8_t* state = static_cast<uint8_t*>(CheckedAlloc(area.count));
  uint32_t* path = static_cast<uint32_t*>(CheckedAlloc(sizeof(uint32_t) * static_cast<size_t>(area.count)));
  if (state == nullptr || path == nullptr) {
    CheckedFree(state);
    CheckedFree(path);
    LogMessage(1, "! Not enough memory");
    return false;
  }
  std::memset(state, kNew, area.count);
  for (uint32_t s = 0; s < area.count; ++s) {
    uint32_t length = 0;
    int64_t at = area.by_umsgid[s];
    while (at >= 0 && state[at] == kNew) {
      state[at] = kOnPath;
      path[length++] = static_cast<uint32_t>(at);
      const ThreadMessage& m = area.messages[at];
      at = NamedMessage(area, m.umsgid, m.replyto);
    }
    if (at >= 0 && state[at] == kOnPath) {
      // The loop is the part of the path from `at` on; show it from its
      // lowest umsgid, in replyto order.
      uint32_t first = 0;
      while (path[first] != static_cast<uint32_t>(at)) ++first;
      uint32_t lowest = first;
      for (uint32_t k = first; k < length; ++k) {
        if (area.messages[path[k]].umsgid < area.messages[path[lowest]].umsgid) lowest = k;
      }
      const uint32_t size = length - first;
      char text[kFindingSize];
      char buffer[16];
      size_t used = static_cast<size_t>(
          std::snprintf(text, sizeof text, "%s loop of %u messages:", WordName(c, 0, buffer, sizeof buffer), size));
      for (uint32_t k = 0; k <= size && k <= kLoopShown && used < sizeof text; ++k) {
        const uint32_t member = path[first + (lowest - first + k) % size];
        used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, k == 0 ? " %u" : " -> %u",
                                                  area.messages[member].umsgid));
      }
      if (size > kLoopShown && used < sizeof text) std::snprintf(text + used, sizeof text - used, " -> ...");
      Report(c, "%s", text);
    }
    for (uint32_t k = 0; k < length; ++k) state[path[k]] = kDone;
  }
  CheckedFree(state);
  CheckedFree(path);
  return true;
}

}  // namespace

bool CheckThreadLinks(const ThreadArea& area, int32_t link_type, FindingSink sink, void* context,
                      uint64_t* findings) {
  Checker c{area, sink, context, 0};
  const bool tree = link_type == kLinkTimEd;
  // A Squish Subj area uses replyto and replies[0] only; a Jam area always
  // has its three words.
  const int words = area.jam ? LinkWordCount(area) : (link_type == kLinkSubj ? 2 : 1 + kReplySlots);
  uint32_t* listed_by = nullptr;
  if (tree && area.jam) {
    listed_by = static_cast<uint32_t*>(CheckedAlloc(sizeof(uint32_t) * static_cast<size_t>(area.count)));
    if (listed_by == nullptr && area.count > 0) {
      LogMessage(1, "! Not enough memory");
      *findings = 0;
      return false;
    }
    WalkJamLists(c, listed_by);
  }
  for (uint32_t i = 0; i < area.count; ++i) {
    const uint32_t self = area.by_umsgid[i];
    const ThreadMessage& m = area.messages[self];
    CheckValues(c, m, words);
    if (!tree) {
      CheckChainNeighbours(c, m);
    } else if (area.jam) {
      CheckJamTreeNeighbours(c, m, listed_by, self);
    } else {
      CheckTreeNeighbours(c, m);
    }
  }
  CheckedFree(listed_by);
  const bool ok = CheckLoops(c);
  *findings = c.findings;
  return ok;
}
