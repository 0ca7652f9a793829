// Link types, the areas of the run and the table that owns them.
#pragma once

#include <cstddef>
#include <cstdint>

// How an area is linked. 0 means: use DefaultLinkType.
constexpr int32_t kLinkNone = 0;
constexpr int32_t kLinkTimEd = 1;
constexpr int32_t kLinkFlat = 2;
constexpr int32_t kLinkReply = 3;
constexpr int32_t kLinkSubj = 4;

// The link type of areas without their own; initially kLinkReply.
extern int32_t DefaultLinkType;

// Longest tag and path kept from an EchoArea line (the token sizes are one
// more).
constexpr size_t kAreaTagMax = 99;
constexpr size_t kAreaPathMax = 259;

// One configured area, in one allocation of tag length + path length + 12
// bytes: at 0 the 16-bit path offset (tag length + 7), at 2 the 32-bit link
// type, at 6 the tag with its terminator, then the path with its terminator
// and four spare bytes, so that a four-character extension can be appended
// to the path in place. The record is bytes; use the accessors.
struct AreaEntry;

// Allocates and fills a record. Null when the allocation fails or a text is
// longer than its maximum; nothing is reported here.
AreaEntry* NewAreaEntry(const char* tag, const char* path, int32_t link_type);
void FreeAreaEntry(AreaEntry* entry);
const char* AreaEntryTag(const AreaEntry* entry);
// The path, zero-terminated; four bytes of room follow its terminator.
char* AreaEntryPath(AreaEntry* entry);
int32_t AreaEntryLinkType(const AreaEntry* entry);

// The ordered table of areas; it owns its records.
struct AreaTable {
  AreaEntry** entries = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

extern AreaTable gAreaTable;

// Appends a record (the table takes it over). When the table's storage
// cannot grow, reports "! Not enough memory" and ends the program with
// exit code 2.
void AreaTableAppend(AreaEntry* entry);
// Releases the record at index and closes the gap.
void AreaTableRemoveAt(size_t index);
// Walks the table in order once, releasing and removing every record for
// which drop(entry, context) is true; the others keep their order.
void AreaTableRemoveIf(bool (*drop)(const AreaEntry* entry, void* context), void* context);
// Releases every record and the table's storage.
void AreaTableClear();

// Compares two tags (or names) with only A..Z folded to lower case, other
// bytes by unsigned value; <0, 0, >0.
int CompareAreaNames(const char* a, const char* b);
