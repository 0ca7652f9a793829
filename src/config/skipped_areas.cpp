/*
 * Keeps the tags of areas that are not linked, each with the reason, so that a request for one of
 * them can be answered with that reason. The entries sit in one array that doubles when full and
 * is searched from the front, ignoring the case of A to Z.
 */
#include "config/skipped_areas.h"

#include <cstring>

#include "common/memory.h"
#include "config/area_table.h"

namespace {

struct Skipped {
  char tag[kAreaTagMax + 1];
  SkippedKind kind;
};

Skipped* g_skipped = nullptr;
size_t g_count = 0;
size_t g_capacity = 0;

}  // namespace

void RememberSkippedArea(const char* tag, SkippedKind kind) {
  SkippedKind known;
  // The first kind recorded for a tag stays; later lines with the same tag change nothing.
  if (FindSkippedArea(tag, &known) != nullptr) return;
  if (g_count == g_capacity) {
    const size_t capacity = g_capacity == 0 ? 16 : 2 * g_capacity;
    Skipped* grown = static_cast<Skipped*>(CheckedAlloc(sizeof(Skipped) * capacity));
    // Out of memory only loses this entry, and the array so far stays intact; unlike in the area
    // table, the run goes on.
    if (grown == nullptr) return;
    if (g_count > 0) std::memcpy(grown, g_skipped, sizeof(Skipped) * g_count);
    CheckedFree(g_skipped);
    g_skipped = grown;
    g_capacity = capacity;
  }
  Skipped& s = g_skipped[g_count++];
  size_t length = std::strlen(tag);
  if (length > kAreaTagMax) length = kAreaTagMax;
  std::memcpy(s.tag, tag, length);
  s.tag[length] = '\0';
  s.kind = kind;
}

// The result points into the array, so it is valid only until the array grows or is cleared.
// Without a match, kind is left unset.
const char* FindSkippedArea(const char* tag, SkippedKind* kind) {
  for (size_t i = 0; i < g_count; ++i) {
    if (CompareAreaNames(g_skipped[i].tag, tag) == 0) {
      *kind = g_skipped[i].kind;
      return g_skipped[i].tag;
    }
  }
  return nullptr;
}

const char* SkippedAreaText(SkippedKind kind) {
  switch (kind) {
    case SkippedKind::kNetArea: return "is a NetArea; only EchoArea lines are linked";
    case SkippedKind::kBadArea: return "is a BadArea; only EchoArea lines are linked";
    case SkippedKind::kDupeArea: return "is a DupeArea; only EchoArea lines are linked";
    case SkippedKind::kLocalArea: return "is a LocalArea; only EchoArea lines are linked";
    default: return "is a passthrough area";
  }
}

void ClearSkippedAreas() {
  CheckedFree(g_skipped);
  g_skipped = nullptr;
  g_count = 0;
  g_capacity = 0;
}
