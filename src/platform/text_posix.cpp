#include "platform/text.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The decoders opened so far, by the name of their source charset. Few
// charsets occur in one run; one beyond the table is opened and closed
// for each text.
struct Decoder {
  const char* name;
  iconv_t converter;
};
constexpr int kDecoders = 24;
Decoder g_decoders[kDecoders];
int g_decoder_count = 0;

// The charset of standard output; with the encoder from UTF-8 to it when
// it is not UTF-8.
char g_output_charset[64] = "UTF-8";
iconv_t g_encoder = kNoConverter;
bool g_encoder_open = false;

bool IsUtf8Name(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

// Converts with converter from in to out; bytes it cannot convert become
// "?", skipping skip_bad(in) bytes each. Returns the length written (no
// terminator).
size_t Convert(iconv_t converter, const char* in, size_t length, char* out, size_t size, size_t (*skip_bad)(const char*)) {
  char* in_at = const_cast<char*>(in);
  size_t in_left = length;
  char* out_at = out;
  size_t out_left = size;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || out_left == 0) break;
    // EILSEQ or EINVAL (a sequence cut at the end): one "?" for it.
    size_t bad = skip_bad(in_at);
    if (bad > in_left) bad = in_left;
    in_at += bad;
    in_left -= bad;
    *out_at++ = '?';
    --out_left;
  }
  return static_cast<size_t>(out_at - out);
}

size_t OneByte(const char*) { return 1; }

// The bytes of the UTF-8 sequence that begins at text (at least 1).
size_t Utf8Sequence(const char* text) {
  const unsigned char c = static_cast<unsigned char>(*text);
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

iconv_t DecoderFor(const char* name, bool* temporary) {
  *temporary = false;
  for (int i = 0; i < g_decoder_count; ++i) {
    if (std::strcmp(g_decoders[i].name, name) == 0) return g_decoders[i].converter;
  }
  const iconv_t converter = iconv_open("UTF-8", name);
  if (converter == kNoConverter) return converter;
  if (g_decoder_count == kDecoders) {
    *temporary = true;
    return converter;
  }
  g_decoders[g_decoder_count++] = Decoder{name, converter};
  return converter;
}

}  // namespace

size_t PlatformDecodeToUtf8(const char* iconv_name, unsigned, const char* in, size_t length, char* out,
                            size_t size) {
  if (size == 0) return 0;
  bool temporary = false;
  iconv_t converter = DecoderFor(iconv_name, &temporary);
  size_t used = 0;
  if (converter == kNoConverter) {
    // A charset this C library lacks: the ASCII bytes as they are.
    for (size_t i = 0; i < length && used + 1 < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(in[i]);
      out[used++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
  } else {
    used = Convert(converter, in, length, out, size - 1, OneByte);
    if (temporary) iconv_close(converter);
  }
  out[used] = '\0';
  return used;
}

void PlatformPrepareTextOutput() {
  const char* codeset = setlocale(LC_CTYPE, "") != nullptr ? nl_langinfo(CODESET) : nullptr;
  // The C locale's charset is ASCII, which says nothing about the
  // terminal: UTF-8 is the likely one.
  if (codeset == nullptr || codeset[0] == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0) {
    codeset = "UTF-8";
  }
  PlatformSetTextOutputCharset(codeset);
}

void PlatformSetTextOutputCharset(const char* iconv_name) {
  if (g_encoder_open) iconv_close(g_encoder);
  g_encoder_open = false;
  g_encoder = kNoConverter;
  std::snprintf(g_output_charset, sizeof g_output_charset, "%s", iconv_name);
  if (IsUtf8Name(g_output_charset)) return;
  char target[sizeof g_output_charset + 16];
  std::snprintf(target, sizeof target, "%s//TRANSLIT", g_output_charset);
  g_encoder = iconv_open(target, "UTF-8");
  g_encoder_open = g_encoder != kNoConverter;
}

bool PlatformWriteText(std::FILE* stream, const char* utf8, size_t length) {
  if (!g_encoder_open) return std::fwrite(utf8, 1, length, stream) == length;
  // Converted a piece at a time; a charset of the locale takes at most a
  // few bytes a character.
  char buffer[4096];
  while (length > 0) {
    size_t piece = length < 1024 ? length : 1024;
    // Not inside a character.
    while (piece < length && (static_cast<unsigned char>(utf8[piece]) & 0xC0) == 0x80) --piece;
    const size_t written = Convert(g_encoder, utf8, piece, buffer, sizeof buffer, Utf8Sequence);
    if (std::fwrite(buffer, 1, written, stream) != written) return false;
    utf8 += piece;
    length -= piece;
  }
  return true;
}

void PlatformReleaseText() {
  for (int i = 0; i < g_decoder_count; ++i) iconv_close(g_decoders[i].converter);
  g_decoder_count = 0;
  if (g_encoder_open) iconv_close(g_encoder);
  g_encoder_open = false;
  g_encoder = kNoConverter;
}
