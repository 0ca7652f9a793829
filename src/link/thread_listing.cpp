#include "link/thread_listing.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUmsgidColour[] = "\033[33m";  // yellow
constexpr char kFromColour[] = "\033[1m";     // bold
constexpr char kColourOff[] = "\033[0m";
constexpr unsigned kDateWidth = 16;           // "YYYY-MM-DD HH:MM"

// The length of the well-formed UTF-8 sequence at text (1 to 4), or 0 when
// the bytes there are none. The C1 controls (U+0080 to U+009F) count as
// none: some terminals act on them.
size_t Utf8SequenceLength(const unsigned char* text) {
  const unsigned char c = text[0];
  auto cont = [text](size_t i, unsigned char low, unsigned char high) {
    return text[i] >= low && text[i] <= high;
  };
  if (c < 0x80) return 1;
  if (c == 0xC2) return cont(1, 0xA0, 0xBF) ? 2 : 0;
  if (c >= 0xC3 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The byte length of the character at p (not its terminator), and whether
// it is shown as it is (else as one "?").
size_t NextCharacter(const unsigned char* p, bool terminal_text, bool* as_is) {
  if (terminal_text && *p >= 0x80) {
    // A zero byte ends the text, so a short sequence is never read past.
    const size_t length = Utf8SequenceLength(p);
    *as_is = length > 0;
    return length > 0 ? length : 1;
  }
  *as_is = !IsControl(*p);
  return 1;
}

// One line being built: text is shown through ShowableText's rules and cut
// at the column limit; colour codes take no columns.
class LineBuilder {
 public:
  LineBuilder(char* out, const ListingStyle& style) : out_(out), style_(style) {}

  void Text(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
      bool shown_as_is = false;
      const size_t length = NextCharacter(p, style_.terminal_text, &shown_as_is);
      if (!Room(1, shown_as_is ? length : 1)) return;
      if (shown_as_is) {
        std::memcpy(out_ + used_, p, length);
        used_ += length;
      } else {
        out_[used_++] = '?';
      }
      ++columns_;
      p += length;
    }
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

  unsigned columns() const { return columns_; }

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

unsigned ShownWidth(const char* text, bool terminal_text) {
  char shown[kListingLineSize];
  return ShowableText(text, terminal_text, shown, sizeof shown);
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

}  // namespace

unsigned ShowableText(const char* text, bool terminal_text, char* out, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t used = 0;
  unsigned columns = 0;
  while (*p != 0) {
    bool as_is = false;
    const size_t length = NextCharacter(p, terminal_text, &as_is);
    const size_t bytes = as_is ? length : 1;
    if (used + bytes >= size) break;
    if (as_is) {
      std::memcpy(out + used, p, length);
    } else {
      out[used] = '?';
    }
    used += bytes;
    ++columns;
    p += length;
  }
  out[used] = '\0';
  return columns;
}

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
  char key[kLinkKeyTextSize + 16];
  for (uint32_t i = 0; i < area.count; ++i) {
    const ThreadMessage& m = area.messages[i];
    const unsigned digits = DigitCount(m.umsgid);
    if (digits > layout.umsgid_width) layout.umsgid_width = digits;
    const unsigned from = ShownWidth(m.from, style.terminal_text);
    if (from > layout.from_width) layout.from_width = from;
    if (style.keys) {
      FormatLinkKey(m.msgid, key, sizeof key);
      const unsigned msgid = ShownWidth(key, style.terminal_text);
      if (msgid > layout.msgid_width) layout.msgid_width = msgid;
      FormatLinkKey(m.reply, key, sizeof key);
      const unsigned reply = ShownWidth(key, style.terminal_text);
      if (reply > layout.reply_width) layout.reply_width = reply;
    }
  }
  return layout;
}

size_t FormatTextLine(const char* text, const ListingStyle& style, char* out) {
  LineBuilder b(out, style);
  b.Text(text);
  return b.Finish();
}

size_t FormatThreadLine(const ThreadArea& area, const ThreadLine& line, const ListingLayout& layout,
                        const ListingStyle& style, char* out) {
  const ThreadMessage& m = area.messages[line.message];
  LineBuilder b(out, style);
  char field[kLinkKeyTextSize + 16];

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

  if (style.keys) {
    FormatLinkKey(m.msgid, field, sizeof field);
    b.Text(field);
    column += layout.msgid_width + 2;
    b.Pad(column);
    FormatLinkKey(m.reply, field, sizeof field);
    b.Text(field);
    column += layout.reply_width + 2;
    b.Pad(column);
  }

  b.Colour(kFromColour);
  b.Text(m.from);
  b.Colour(kColourOff);
  column += layout.from_width + 2;
  b.Pad(column);

  const uint32_t levels = line.depth < kListingMaxIndentLevels ? line.depth : kListingMaxIndentLevels;
  b.Pad(column + 2 * levels);
  if (line.depth > kListingMaxIndentLevels) {
    std::snprintf(field, sizeof field, "[%u] ", line.depth);
    b.Text(field);
  }
  b.Text(m.subject);
  return b.Finish();
}
