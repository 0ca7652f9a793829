// What the linkers would write into an area, compared with the link words
// it holds: the messages whose words differ, for a viewer that must tell
// whether an area is linked, not only whether its links agree.
#pragma once

#include <cstdint>

#include "base/squish_layout.h"
#include "link/thread_check.h"

// One message whose words differ: the first `words` link words (replyto,
// then the replies slots; Jam: ReplyTo, Reply1st, ReplyNext) as the header
// holds them and as the linker would write them.
struct LinkDifference {
  uint32_t umsgid;
  int words;
  uint32_t now[1 + kReplySlots];
  uint32_t would[1 + kReplySlots];
};

// The differences met by one compare-only linker run. Owns its array.
struct LinkDifferences {
  LinkDifferences() = default;
  ~LinkDifferences();
  LinkDifferences(const LinkDifferences&) = delete;
  LinkDifferences& operator=(const LinkDifferences&) = delete;

  LinkDifference* list = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool out_of_memory = false;  // some were not kept; the linker's own count stays right
};

// The LinkRun::differs of a compare-only run: context is a LinkDifferences,
// to which the message is added. Allocates; never reports (the caller does,
// after the guarded region, when out_of_memory is set).
void KeepLinkDifference(void* context, uint32_t umsgid, const uint32_t* now, const uint32_t* would, int words);

// Hands every kept difference to sink, in ascending umsgid order, as
// "message 5 is not linked as Reply would link it: replyto 0 -> 3,
// replies[0] 7 -> 0" (the words that differ only; jam: a Jam base's words,
// "ReplyTo 0 -> 3, Reply1st 7 -> 0").
void ReportLinkDifferences(LinkDifferences* differences, const char* type_name, bool jam, FindingSink sink,
                           void* context);
