#include "link/thread_listing.h"

#include <cstdio>
#include <cstring>

#include "link/message_charset.h"

namespace {

constexpr char kUmsgidColour[] = "\033[33m";  // yellow
constexpr char kFromColour[] = "\033[1m";     // bold
constexpr char kColourOff[] = "\033[0m";
constexpr unsigned kDateWidth = 16;           // "YYYY-MM-DD HH:MM"
// Columns a tree leaves the subject at least, before it stops indenting.
constexpr unsigned kSubjectRoom = 24;
// Bytes a decoded field may take: four bytes of UTF-8 a byte of the field.
constexpr size_t kDecodedSize = 4 * kSubjectSize + 1;

// One line being built from UTF-8 text without control characters, cut
// at the column limit; colour codes take no columns.
class LineBuilder {
 public:
  LineBuilder(char* out, const ListingStyle& style) : out_(out), style_(style) {}

  void Text(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
      size_t length = 1;
      while ((p[length] & 0xC0) == 0x80) ++length;
      if (!Room(1, length)) return;
      std::memcpy(out_ + used_, p, length);
      used_ += length;
      ++columns_;
      p += length;
    }
  }

  // Text in at most width columns: a longer one is cut, ending in "~".
  void TextCut(const char* text, unsigned width) {
    char cut[kDecodedSize];
    size_t used = 0;
    unsigned columns = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned total = 0;
    for (const unsigned char* q = p; *q != 0; ++q) total += (*q & 0xC0) != 0x80;
    const unsigned keep = total > width ? (width > 0 ? width - 1 : 0) : total;
    while (*p != 0 && columns < keep && used + 5 < sizeof cut) {
      size_t length = 1;
      while ((p[length] & 0xC0) == 0x80) ++length;
      std::memcpy(cut + used, p, length);
      used += length;
      ++columns;
      p += length;
    }
    if (total > width && width > 0) cut[used++] = '~';
    cut[used] = '\0';
    Text(cut);
  }

  void Pad(unsigned to_column) {
    while (columns_ < to_column && Room(1, 1)) {
      out_[used_++] = ' ';
      ++columns_;
    }
  }

  void Colour(const char* code) {
    if (!style_.colour || cut_) return;
    Append(code);
    coloured_ = code != kColourOff;
  }

  // Ends the line: no trailing blanks, colours off, a line end.
  size_t Finish() {
    while (used_ > 0 && out_[used_ - 1] == ' ') --used_;
    if (coloured_) Append(kColourOff);
    out_[used_++] = '\n';
    out_[used_] = '\0';
    return used_;
  }

 private:
  // Whether a character of `columns` columns and `bytes` bytes still fits;
  // once one does not, nothing more is shown.
  bool Room(unsigned columns, size_t bytes) {
    if (cut_) return false;
    // Kept back: a colour reset, the line end and the terminator.
    if ((style_.columns != 0 && columns_ + columns > style_.columns) ||
        used_ + bytes + sizeof kColourOff + 2 > kListingLineSize) {
      cut_ = true;
      return false;
    }
    return true;
  }

  void Append(const char* code) {
    const size_t length = std::strlen(code);
    if (used_ + length + sizeof kColourOff + 2 > kListingLineSize) return;
    std::memcpy(out_ + used_, code, length);
    used_ += length;
  }

  char* out_;
  const ListingStyle& style_;
  size_t used_ = 0;
  unsigned columns_ = 0;
  bool cut_ = false;
  bool coloured_ = false;
};

unsigned DigitCount(uint32_t value) {
  unsigned digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

void FormatDate(const MessageDate& date, char* out, size_t size) {
  if (date.month == 0) {
    std::snprintf(out, size, "-");
    return;
  }
  std::snprintf(out, size, "%04u-%02u-%02u %02u:%02u", static_cast<unsigned>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day),
                static_cast<unsigned>(date.hour), static_cast<unsigned>(date.minute));
}

// The keys line of a message, below its line, from the date column on.
size_t FormatKeysLine(const ThreadMessage& m, const ListingLayout& layout, const ListingStyle& style, char* out) {
  LineBuilder b(out, style);
  char key[kLinkKeyTextSize + 16];
  char text[2 * sizeof key + 64];
  b.Pad(layout.umsgid_width + 2);
  FormatLinkKey(m.msgid, key, sizeof key);
  std::snprintf(text, sizeof text, "MSGID %s", key);
  char shown[sizeof text];
  ShowableText(text, shown, sizeof shown);
  b.Text(shown);
  FormatLinkKey(m.reply, key, sizeof key);
  std::snprintf(text, sizeof text, "  REPLY %s  CHRS %s%s", key, MessageCharsetName(m.charset),
                m.charset == kCharsetNone ? " (none)" : (m.charset == kCharsetUnknown ? " (unknown)" : ""));
  ShowableText(text, shown, sizeof shown);
  b.Text(shown);
  return b.Finish();
}

}  // namespace

unsigned ShowableText(const char* text, char* out, size_t size) { return SanitizeUtf8(text, out, size); }

void FormatLinkKey(const LinkKey& key, char* out, size_t size) {
  if (key.id_value == 0 && key.id_text[0] == 0) {
    std::snprintf(out, size, "-");
    return;
  }
  char text[kLinkKeyTextSize + 1];
  std::memcpy(text, key.id_text, kLinkKeyTextSize);
  text[kLinkKeyTextSize] = '\0';
  std::snprintf(out, size, "%s %08x", text, key.id_value);
}

ListingLayout MeasureListing(const ThreadArea& area, const ListingStyle& style) {
  ListingLayout layout;
  char from[kDecodedSize];
  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage& m = area.messages[i];
    const unsigned digits = DigitCount(m.umsgid);
    if (digits > layout.umsgid_width) layout.umsgid_width = digits;
    if (layout.from_width < kListingFromMax) {
      const unsigned width = DecodeMessageText(m.from, m.charset, from, sizeof from);
      if (width > layout.from_width) layout.from_width = width < kListingFromMax ? width : kListingFromMax;
    }
  }
  if (style.columns != 0) {
    const unsigned fixed = layout.umsgid_width + 2 + kDateWidth + 2 + layout.from_width + 2 + kSubjectRoom;
    const unsigned room = style.columns > fixed ? (style.columns - fixed) / 2 : 0;
    layout.indent_levels = room < kListingMaxIndentLevels ? room : kListingMaxIndentLevels;
  }
  return layout;
}

size_t FormatTextLine(const char* text, const ListingStyle& style, char* out) {
  char shown[kListingLineSize];
  ShowableText(text, shown, sizeof shown);
  LineBuilder b(out, style);
  b.Text(shown);
  return b.Finish();
}

size_t FormatThreadLine(const ThreadArea& area, const ThreadLine& line, const ListingLayout& layout,
                        const ListingStyle& style, char* out) {
  const ThreadMessage& m = area.messages[line.message];
  LineBuilder b(out, style);
  char field[32];

  std::snprintf(field, sizeof field, "%u", m.umsgid);
  b.Pad(layout.umsgid_width - DigitCount(m.umsgid));
  b.Colour(kUmsgidColour);
  b.Text(field);
  b.Colour(kColourOff);
  unsigned column = layout.umsgid_width + 2;
  b.Pad(column);

  FormatDate(m.date, field, sizeof field);
  b.Text(field);
  column += kDateWidth + 2;
  b.Pad(column);

  // The sender and the subject move right together, two columns a level;
  // the mark of an unlisted answer takes the last two of them.
  const uint32_t levels = line.depth < layout.indent_levels ? line.depth : layout.indent_levels;
  column += 2 * levels;
  if (line.unlisted) {
    b.Pad(column >= 2 && levels > 0 ? column - 2 : column);
    b.Text("* ");
    if (levels == 0) column += 2;
  }
  b.Pad(column);
  if (line.depth > levels) {
    std::snprintf(field, sizeof field, "[%u] ", line.depth);
    b.Text(field);
    column += static_cast<unsigned>(std::strlen(field));
  }

  char text[kDecodedSize];
  DecodeMessageText(m.from, m.charset, text, sizeof text);
  b.Colour(kFromColour);
  b.TextCut(text, kListingFromMax);
  b.Colour(kColourOff);
  column += layout.from_width + 2;
  b.Pad(column);

  DecodeMessageText(m.subject, m.charset, text, sizeof text);
  b.Text(text);
  size_t length = b.Finish();
  if (style.keys) length += FormatKeysLine(m, layout, style, out + length);
  return length;
}
