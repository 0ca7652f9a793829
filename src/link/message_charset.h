// The charsets that messages name in their CHRS kludge, and their texts
// decoded for showing: UTF-8 in which no control character is left.
#pragma once

#include <cstddef>
#include <cstdint>

// A message's charset: an entry of the table below, or one of these.
constexpr uint8_t kCharsetNone = 0;     // no CHRS (or CHARSET) kludge
constexpr uint8_t kCharsetUnknown = 1;  // a kludge naming a charset not in the table

// The charset a message's control information names in "\x01CHRS: NAME
// LEVEL" (or the older "\x01CHARSET: NAME"); NAME as the FidoNet charset
// identifiers spell it, letter case ignored.
uint8_t FindMessageCharset(const uint8_t* control, uint32_t length);

// The charset that one kludge line names, given as its text without the
// 0x01 and the line end ("CHRS: CP866 2", as a Jam base keeps it in an
// FTSKLUDGE subfield; a line end, 0x01 or a zero byte ends it there too);
// kCharsetNone when it is no CHRS or CHARSET kludge.
uint8_t FindKludgeCharset(const uint8_t* kludge, uint32_t length);

// The identifier of a charset ("CP866"); for none or unknown, that of the
// charset such texts are shown as, LATIN-1.
const char* MessageCharsetName(uint8_t charset);

// Decodes text (zero-terminated, in charset; none or unknown as LATIN-1)
// into UTF-8 at out (size bytes, terminator included), with every control
// character (C0, DEL, C1) as "?", so that no text of a message can send a
// sequence to the terminal. Returns the columns it takes (one a character).
unsigned DecodeMessageText(const char* text, uint8_t charset, char* out, size_t size);

// Writes UTF-8 text into out (size bytes, terminator included) with every
// control character and every byte that is not part of a well-formed
// sequence as "?". Returns the columns it takes (one a character).
unsigned SanitizeUtf8(const char* text, char* out, size_t size);
