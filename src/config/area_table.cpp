/*
 * Packs each area into a single byte record and keeps the records in a growing array of pointers
 * that owns them. A record is built first and then handed to the table, which releases it on
 * removal or clearing, so tag and path pointers taken from a record end with it. Sorting and
 * matching of areas elsewhere rest on the comparison defined here, which does not depend on the
 * locale.
 */
#include "config/area_table.h"

#include <cstring>

#include "base/squish_layout.h"
#include "common/exit.h"
#include "common/memory.h"
#include "log/log.h"

int32_t DefaultLinkType = kLinkReply;
AreaTable gAreaTable;

namespace {

// Record layout: path offset (16 bits) at 0, link type (32 bits) at 2, the
// tag from 6; the path follows its terminator and four spare bytes end it.
constexpr size_t kPathOffsetAt = 0;
// Not a multiple of four, so the field is stored and loaded through the LE helpers instead of an
// int32_t pointer.
constexpr size_t kLinkTypeAt = 2;
constexpr size_t kTagAt = 6;
// Header, the two terminators and the spare room.
constexpr size_t kRecordOverhead = kTagAt + 2 + 4;

// The first storage of the table; it doubles after that.
constexpr size_t kFirstCapacity = 32;

uint8_t* Bytes(AreaEntry* entry) { return reinterpret_cast<uint8_t*>(entry); }
const uint8_t* Bytes(const AreaEntry* entry) { return reinterpret_cast<const uint8_t*>(entry); }

unsigned char FoldAZ(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

AreaEntry* NewAreaEntry(const char* tag, const char* path, int32_t link_type) {
  size_t tag_length = std::strlen(tag);
  size_t path_length = std::strlen(path);
  // These limits also keep the path offset small: at most 6 + 99 + 1 = 106, well within 16 bits.
  if (tag_length > kAreaTagMax || path_length > kAreaPathMax) return nullptr;
  uint8_t* record = static_cast<uint8_t*>(CheckedAlloc(tag_length + path_length + kRecordOverhead));
  if (record == nullptr) return nullptr;
  // For tag "ABC" and path "/m/abc" the path starts at 10, its terminator is at 16 and the spare
  // bytes are 17 to 20, 21 bytes in all.
  size_t path_at = kTagAt + tag_length + 1;
  Store16LE(record + kPathOffsetAt, static_cast<uint16_t>(path_at));
  Store32LE(record + kLinkTypeAt, static_cast<uint32_t>(link_type));
  std::memcpy(record + kTagAt, tag, tag_length + 1);
  std::memcpy(record + path_at, path, path_length + 1);
  // Appending ".SQD" overwrites the terminator and three of these bytes; the fourth takes the new
  // terminator.
  std::memset(record + path_at + path_length + 1, 0, 4);
  return reinterpret_cast<AreaEntry*>(record);
}

void FreeAreaEntry(AreaEntry* entry) { CheckedFree(entry); }

const char* AreaEntryTag(const AreaEntry* entry) {
  return reinterpret_cast<const char*>(Bytes(entry) + kTagAt);
}

char* AreaEntryPath(AreaEntry* entry) {
  return reinterpret_cast<char*>(Bytes(entry) + Load16LE(Bytes(entry) + kPathOffsetAt));
}

int32_t AreaEntryLinkType(const AreaEntry* entry) {
  return static_cast<int32_t>(Load32LE(Bytes(entry) + kLinkTypeAt));
}

void AreaTableAppend(AreaEntry* entry) {
  AreaTable& table = gAreaTable;
  if (table.count == table.capacity) {
    size_t capacity = table.capacity == 0 ? kFirstCapacity : table.capacity * 2;
    AreaEntry** grown = static_cast<AreaEntry**>(CheckedAlloc(capacity * sizeof(AreaEntry*)));
    if (grown == nullptr) {
      // The table was given this record but does not hold it yet, so it is released here.
      FreeAreaEntry(entry);
      LogMessage(1, "! Not enough memory");
      EndProgram(2);
    }
    if (table.count != 0) std::memcpy(grown, table.entries, table.count * sizeof(AreaEntry*));
    CheckedFree(table.entries);
    table.entries = grown;
    table.capacity = capacity;
  }
  table.entries[table.count++] = entry;
}

void AreaTableRemoveAt(size_t index) {
  AreaTable& table = gAreaTable;
  if (index >= table.count) return;
  FreeAreaEntry(table.entries[index]);
  // Moves only the pointers behind the gap: with 5 entries and index 1, three of them.
  std::memmove(table.entries + index, table.entries + index + 1,
               (table.count - index - 1) * sizeof(AreaEntry*));
  --table.count;
}

// Compacts in place: kept never passes i, so no unread entry is overwritten. The count is
// corrected only after the loop, so drop must not use or change the table itself.
void AreaTableRemoveIf(bool (*drop)(const AreaEntry* entry, void* context), void* context) {
  AreaTable& table = gAreaTable;
  size_t kept = 0;
  for (size_t i = 0; i < table.count; ++i) {
    AreaEntry* entry = table.entries[i];
    if (drop(entry, context)) {
      FreeAreaEntry(entry);
    } else {
      table.entries[kept++] = entry;
    }
  }
  table.count = kept;
}

void AreaTableClear() {
  AreaTable& table = gAreaTable;
  for (size_t i = 0; i < table.count; ++i) FreeAreaEntry(table.entries[i]);
  CheckedFree(table.entries);
  table.entries = nullptr;
  table.count = 0;
  table.capacity = 0;
}

int CompareAreaNames(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char cx = FoldAZ(*x);
    unsigned char cy = FoldAZ(*y);
    // Tested before the terminator, so a shorter name sorts before its extensions: "AB" against
    // "ab.c" compares 0 with '.' and gives -1.
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == '\0') return 0;
  }
}
