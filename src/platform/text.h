// Text in other charsets: decoding the texts of messages, and writing text
// to standard output in the charset of the terminal.
#pragma once

#include <cstddef>
#include <cstdio>

// Decodes length bytes at in, written in the charset that the C library's
// iconv knows as iconv_name (POSIX) and Windows as code_page, into UTF-8 at
// out (size bytes, the terminator included; what does not fit is left off
// at a character's end). A byte that is no character of the charset
// becomes "?". Returns the length written.
size_t PlatformDecodeToUtf8(const char* iconv_name, unsigned code_page, const char* in, size_t length, char* out,
                            size_t size);

// Chooses the charset of standard output: on POSIX the locale's (set from
// the environment for character types only), UTF-8 when the locale names
// none or plain ASCII (the C locale); on Windows a console gets wide
// characters, a file or a pipe UTF-8.
void PlatformPrepareTextOutput();

// Sets the charset of standard output by its iconv name (POSIX; tests).
void PlatformSetTextOutputCharset(const char* iconv_name);

// Writes length bytes of UTF-8 at utf8 to stream (standard output, or a
// file standing in for it) in the charset of standard output; characters
// it lacks are written as "?". False when the write failed.
bool PlatformWriteText(std::FILE* stream, const char* utf8, size_t length);

// Releases what the conversions hold (idempotent).
void PlatformReleaseText();
