// The lines of the viewer's listing: one a message, in columns.
//
//   UMSGID  YYYY-MM-DD HH:MM  [MSGID-KEY  REPLY-KEY  ]FROM  INDENT SUBJECT
//
// The umsgid is right-aligned, the from column as wide as the widest name
// of the area; a tree indents the subject by two columns a level (at most
// kListingMaxIndentLevels levels; deeper ones show their depth in brackets
// there). Text from the base is shown as it is stored, except that control
// bytes (below 0x20, and 0x7F) become "?", so that no header can move the
// cursor or change the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/thread_area.h"
#include "link/thread_order.h"

constexpr uint32_t kListingMaxIndentLevels = 32;
// Enough for any formatted line, colours and line end included.
constexpr size_t kListingLineSize = 1024;

struct ListingStyle {
  unsigned columns = 0;        // cut every line to this many columns; 0: never
  bool colour = false;         // ANSI colours for the umsgid and the name
  bool terminal_text = false;  // bytes that are not UTF-8 text show as "?"
  bool keys = false;           // the MSGID and REPLY key columns
};

// The column widths of one area.
struct ListingLayout {
  unsigned umsgid_width = 1;
  unsigned from_width = 0;
  unsigned msgid_width = 0;
  unsigned reply_width = 0;
};

// The widths for style (its terminal_text and keys count).
ListingLayout MeasureListing(const ThreadArea& area, const ListingStyle& style);

// A key as the linkers compare it: the address (or, for "<local@domain>",
// the domain) and the serial (or the hash of the local part) in eight
// hexadecimal digits; "-" for an empty key.
void FormatLinkKey(const LinkKey& key, char* out, size_t size);

// Writes the line of one message, ended by "\n", into out (at least
// kListingLineSize bytes) and returns its length.
size_t FormatThreadLine(const ThreadArea& area, const ThreadLine& line, const ListingLayout& layout,
                        const ListingStyle& style, char* out);

// Writes text, shown as ShowableText shows it and cut to the style's
// columns, into out (at least kListingLineSize bytes) with a line end;
// returns its length.
size_t FormatTextLine(const char* text, const ListingStyle& style, char* out);

// Writes text into out (size bytes, terminator included) as the listing
// shows it: control bytes as "?", with terminal_text also every byte that
// is not part of a well-formed UTF-8 sequence. Returns the columns it
// takes (each character one).
unsigned ShowableText(const char* text, bool terminal_text, char* out, size_t size);
