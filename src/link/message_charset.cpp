#include "link/message_charset.h"

#include <cstring>

#include "platform/text.h"

namespace {

struct Charset {
  const char* name;        // as the CHRS kludge spells it
  const char* iconv_name;  // as the C library's iconv knows it
  unsigned code_page;      // as Windows knows it
};

// Entries 0 and 1 stand for none and unknown, both shown as LATIN-1.
const Charset kCharsets[] = {
    {"LATIN-1", "ISO-8859-1", 28591}, {"LATIN-1", "ISO-8859-1", 28591},
    {"LATIN-1", "ISO-8859-1", 28591}, {"ASCII", "ISO-8859-1", 28591},
    {"CP437", "CP437", 437},          {"IBMPC", "CP437", 437},
    {"CP850", "CP850", 850},          {"CP852", "CP852", 852},
    {"CP866", "CP866", 866},          {"+7_FIDO", "CP866", 866},
    {"CP1250", "CP1250", 1250},       {"CP1251", "CP1251", 1251},
    {"CP1252", "CP1252", 1252},       {"KOI8-R", "KOI8-R", 20866},
    {"KOI8-U", "KOI8-U", 21866},      {"LATIN-2", "ISO-8859-2", 28592},
    {"LATIN-5", "ISO-8859-9", 28599}, {"LATIN-9", "ISO-8859-15", 28605},
    {"MAC", "MACINTOSH", 10000},      {"CP10000", "MACINTOSH", 10000},
    {"UTF-8", "UTF-8", 65001},
};
constexpr uint8_t kCharsetCount = sizeof kCharsets / sizeof kCharsets[0];

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const char* name, const uint8_t* text, uint32_t length) {
  uint32_t i = 0;
  for (; i < length && name[i] != '\0'; ++i) {
    if (Lower(name[i]) != Lower(static_cast<char>(text[i]))) return false;
  }
  return i == length && name[i] == '\0';
}

// The charset named at text (up to a blank or the end of the kludge).
uint8_t CharsetNamed(const uint8_t* text, uint32_t length) {
  uint32_t n = 0;
  while (n < length && text[n] != ' ' && text[n] != '\t') ++n;
  for (uint8_t c = 2; c < kCharsetCount; ++c) {
    if (SameName(kCharsets[c].name, text, n)) return c;
  }
  return kCharsetUnknown;
}

// The value of the kludge at text (after the 0x01) when it is keyword,
// then ":", then blanks; null otherwise.
const uint8_t* KludgeValue(const uint8_t* text, const uint8_t* end, const char* keyword) {
  const size_t length = std::strlen(keyword);
  if (static_cast<size_t>(end - text) < length + 1 || !SameName(keyword, text, static_cast<uint32_t>(length)) ||
      text[length] != ':') {
    return nullptr;
  }
  const uint8_t* value = text + length + 1;
  while (value < end && (*value == ' ' || *value == '\t')) ++value;
  return value;
}

// The length of the well-formed UTF-8 sequence at p (1 to 4), or 0.
size_t Utf8Length(const unsigned char* p) {
  const unsigned char c = p[0];
  auto in = [p](size_t i, unsigned char low, unsigned char high) { return p[i] >= low && p[i] <= high; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

}  // namespace

uint8_t FindMessageCharset(const uint8_t* control, uint32_t length) {
  const uint8_t* end = control + length;
  for (const uint8_t* at = control; at < end; ++at) {
    if (*at == 0) break;
    if (*at != 0x01) continue;
    const uint8_t* kludge = at + 1;
    const uint8_t* kludge_end = kludge;
    while (kludge_end < end && *kludge_end != 0x01 && *kludge_end != 0 && *kludge_end != '\r') ++kludge_end;
    const uint8_t charset = FindKludgeCharset(kludge, static_cast<uint32_t>(kludge_end - kludge));
    if (charset != kCharsetNone) return charset;
    at = kludge_end - 1;
  }
  return kCharsetNone;
}

uint8_t FindKludgeCharset(const uint8_t* kludge, uint32_t length) {
  // A line end, a zero byte or another kludge's 0x01 ends it, as in
  // control information.
  const uint8_t* end = kludge;
  while (end < kludge + length && *end != 0x01 && *end != 0 && *end != '\r') ++end;
  const uint8_t* value = KludgeValue(kludge, end, "CHRS");
  if (value == nullptr) value = KludgeValue(kludge, end, "CHARSET");
  if (value == nullptr) return kCharsetNone;
  return CharsetNamed(value, static_cast<uint32_t>(end - value));
}

const char* MessageCharsetName(uint8_t charset) {
  return kCharsets[charset < kCharsetCount ? charset : kCharsetUnknown].name;
}

unsigned SanitizeUtf8(const char* text, char* out, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t used = 0;
  unsigned columns = 0;
  while (*p != 0) {
    // A zero byte ends the text, so a short sequence is never read past.
    size_t length = Utf8Length(p);
    // C0, DEL and the C1 controls (U+0080 to U+009F, 0xC2 0x80-0x9F):
    // some terminals act on each of them.
    const bool control = *p < 0x20 || *p == 0x7F || (length == 2 && p[0] == 0xC2 && p[1] < 0xA0);
    const bool as_is = length > 0 && !control;
    if (length == 0) length = 1;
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
  if (size > 0) out[used] = '\0';
  return columns;
}

unsigned DecodeMessageText(const char* text, uint8_t charset, char* out, size_t size) {
  const size_t length = std::strlen(text);
  size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  const Charset& c = kCharsets[charset < kCharsetCount ? charset : kCharsetUnknown];
  // UTF-8 needs no decoding, only its malformed bytes and controls shown as
  // "?", the same on every platform.
  if (ascii == length || c.code_page == 65001) return SanitizeUtf8(text, out, size);
  // At most four bytes of UTF-8 a byte of a field.
  char decoded[4 * 256 + 1];
  PlatformDecodeToUtf8(c.iconv_name, c.code_page, text, length < 256 ? length : 256, decoded, sizeof decoded);
  return SanitizeUtf8(decoded, out, size);
}
