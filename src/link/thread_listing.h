// The lines of the viewer's listing: one a message, in columns.
//
//   UMSGID  YYYY-MM-DD HH:MM  INDENT FROM  SUBJECT
//          MSGID KEY  REPLY KEY  CHRS NAME         (with keys)
//
// The umsgid is right-aligned; the from column is as wide as the widest
// name of the area, at most kListingFromMax columns (longer names are cut,
// ending in "~"). A tree indents the sender and the subject together by two
// columns a level, as deep as the width leaves room for; deeper levels show
// their depth in brackets. An answer its parent's replies slots do not
// name is marked "*" in front of the sender. The texts of messages are
// decoded by their charset (message_charset.h) and every line is UTF-8
// without control characters, cut to the style's columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/thread_area.h"
#include "link/thread_order.h"

constexpr uint32_t kListingMaxIndentLevels = 32;
constexpr unsigned kListingFromMax = 16;
// Enough for any formatted line, colours and line end included.
constexpr size_t kListingLineSize = 1024;

struct ListingStyle {
  unsigned columns = 80;  // cut every line to this many columns; 0: never
  bool colour = false;    // ANSI colours for the umsgid and the name
  bool keys = false;      // the second line with the MSGID and REPLY keys
};

// The column widths of one area.
struct ListingLayout {
  unsigned umsgid_width = 1;
  unsigned from_width = 0;
  uint32_t indent_levels = kListingMaxIndentLevels;  // levels shown by indenting
};

// The widths for style (its columns count).
ListingLayout MeasureListing(const ThreadArea& area, const ListingStyle& style);

// A key as the linkers compare it: the address (or, for "<local@domain>",
// the domain) and the serial (or the hash of the local part) in eight
// hexadecimal digits; "-" for an empty key.
void FormatLinkKey(const LinkKey& key, char* out, size_t size);

// Writes the line of one message, ended by "\n" (with style.keys, its keys
// line too), into out (at least 2 x kListingLineSize bytes) and returns
// its length.
size_t FormatThreadLine(const ThreadArea& area, const ThreadLine& line, const ListingLayout& layout,
                        const ListingStyle& style, char* out);

// Writes text, shown as ShowableText shows it and cut to the style's
// columns, into out (at least kListingLineSize bytes) with a line end;
// returns its length.
size_t FormatTextLine(const char* text, const ListingStyle& style, char* out);

// Writes UTF-8 text into out (size bytes, terminator included) as the
// listing shows it: control characters and bytes that are not part of a
// well-formed sequence as "?". Returns the columns it takes.
unsigned ShowableText(const char* text, char* out, size_t size);
