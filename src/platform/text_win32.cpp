#include "platform/text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Whether standard output is a console, which is written wide characters.
bool g_console = false;

// Fields of message headers are short; longer texts are cut here.
constexpr int kWideMax = 2048;

}  // namespace

size_t PlatformDecodeToUtf8(const char*, unsigned code_page, const char* in, size_t length, char* out,
                            size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  if (length == 0) return 0;
  wchar_t wide[kWideMax];
  const int in_length = length < static_cast<size_t>(kWideMax) ? static_cast<int>(length) : kWideMax;
  const int count = MultiByteToWideChar(code_page, 0, in, in_length, wide, kWideMax);
  if (count <= 0) {
    // A code page this system lacks: the ASCII bytes as they are.
    size_t used = 0;
    for (size_t i = 0; i < length && used + 1 < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(in[i]);
      out[used++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    out[used] = '\0';
    return used;
  }
  static char utf8[4 * kWideMax];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, static_cast<int>(sizeof utf8), nullptr, nullptr);
  size_t used = bytes > 0 ? static_cast<size_t>(bytes) : 0;
  if (used >= size) {
    // Cut at the end of a character.
    used = size - 1;
    while (used > 0 && (static_cast<unsigned char>(utf8[used]) & 0xC0) == 0x80) --used;
  }
  memcpy(out, utf8, used);
  out[used] = '\0';
  return used;
}

void PlatformPrepareTextOutput() {
  DWORD mode = 0;
  g_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void PlatformSetTextOutputCharset(const char*) {}

bool PlatformWriteText(std::FILE* stream, const char* utf8, size_t length) {
  if (!g_console || stream != stdout) return std::fwrite(utf8, 1, length, stream) == length;
  // What went through the C library before must come first.
  if (std::fflush(stdout) != 0) return false;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  wchar_t wide[kWideMax];
  while (length > 0) {
    size_t piece = length < 1024 ? length : 1024;
    while (piece < length && (static_cast<unsigned char>(utf8[piece]) & 0xC0) == 0x80) --piece;
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(piece), wide, kWideMax);
    if (count < 0) return false;
    DWORD written = 0;
    if (count > 0 && (!WriteConsoleW(output, wide, static_cast<DWORD>(count), &written, nullptr) ||
                      written != static_cast<DWORD>(count))) {
      return false;
    }
    utf8 += piece;
    length -= piece;
  }
  return true;
}

void PlatformReleaseText() {}
