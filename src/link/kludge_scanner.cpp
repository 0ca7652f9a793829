#include "link/kludge_scanner.h"

#include <cstring>

uint8_t KludgeTable[kKludgeStates][256];

namespace {

// Texts keep at most this many bytes before their terminator.
constexpr uint32_t kMaxTextBytes = kLinkKeyTextSize - 1;
constexpr uint32_t kMaxSerialDigits = 8;

// One step of TextHash for the position-th byte (counting from 1).
inline uint32_t HashStep(uint32_t h, uint8_t byte, uint32_t position) {
  // The byte is widened as a signed char: bytes 0x80..0xFF set bits 8..31.
  const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte))) | (position << 8);
  const uint32_t k = ((v >> 2) ^ v) & 0xFu;
  const uint32_t rotated = k == 0 ? h : (h << k) | (h >> (32 - k));
  return rotated ^ (v * v);
}

inline uint32_t HashFinal(uint32_t h) { return h ^ (h >> 16); }

// The first byte at or after p that is not a tab or space, or end. In the
// blanks state the table leads tabs and spaces back to it and resumes at
// any other byte; this loop does the same without a lookup a byte.
inline const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  while (p != end && (*p == 0x20 || *p == 0x09)) ++p;
  return p;
}

// The value of a serial digit. Hexadecimal digits of either case get their
// usual value; any other byte gets some value 0..15 by the same formula.
inline uint32_t Nibble(uint8_t byte) {
  if (static_cast<int8_t>(byte) <= 0x39) return (static_cast<uint32_t>(byte) - 0x30u) & 0xFu;
  return ((static_cast<uint32_t>(byte) | 0x20u) - 0x57u) & 0xFu;
}

// Classes of a byte for ReadPlainValue: a byte of a plain id text, a
// hexadecimal digit (with its value in the low four bits), or neither.
constexpr uint8_t kVcText = 0x10;
constexpr uint8_t kVcDigit = 0x20;
uint8_t ValueClass[256];

void FillRow(int state, uint8_t code) { std::memset(KludgeTable[state], code, 256); }

void SetEntry(int state, uint8_t byte, uint8_t code) { KludgeTable[state][byte] = code; }

}  // namespace

void BuildKludgeTable() {
  FillRow(kKsOutside, kKsOutside);
  SetEntry(kKsOutside, 0x01, kKsControlA);

  // The two keywords, upper case only, each letter leading one state on.
  for (int s = kKsControlA; s <= kKsReplyY; ++s) FillRow(s, kKsOutside);
  SetEntry(kKsControlA, 'M', kKsMsgidM);
  SetEntry(kKsControlA, 'R', kKsReplyR);
  const char* msgid_rest = "SGID";
  for (int k = 0; k < 4; ++k) SetEntry(kKsMsgidM + k, static_cast<uint8_t>(msgid_rest[k]), static_cast<uint8_t>(kKsMsgidM + k + 1));
  SetEntry(kKsMsgidD, ':', kKcOpenMsgid);
  const char* reply_rest = "EPLY";
  for (int k = 0; k < 4; ++k) SetEntry(kKsReplyR + k, static_cast<uint8_t>(reply_rest[k]), static_cast<uint8_t>(kKsReplyR + k + 1));
  SetEntry(kKsReplyY, ':', kKcOpenReply);

  FillRow(kKsBlanks, kKcResume);
  SetEntry(kKsBlanks, 0x09, kKsBlanks);
  SetEntry(kKsBlanks, 0x20, kKsBlanks);

  // The rest of a word after '@', '>' or a cut text: a blank or tab leads
  // to the serial, and a line end ends the key there, so that a control
  // line stored directly behind the word (Squish bases join their lines by
  // 0x01 alone) is still read.
  FillRow(kKsSkipWord, kKsSkipWord);
  SetEntry(kKsSkipWord, 0x09, kKsBlanks);
  SetEntry(kKsSkipWord, 0x20, kKsBlanks);
  SetEntry(kKsSkipWord, 0x01, kKcKeyEnd);
  SetEntry(kKsSkipWord, 0x0A, kKcKeyEnd);
  SetEntry(kKsSkipWord, 0x0D, kKcKeyEnd);

  FillRow(kKsText, kKcStoreText);
  SetEntry(kKsText, '>', kKcSuffix);
  SetEntry(kKsText, '@', kKcSuffix);
  SetEntry(kKsText, 0x01, kKcTextEnd);
  SetEntry(kKsText, 0x0A, kKcTextEnd);
  SetEntry(kKsText, 0x0D, kKcTextEnd);
  SetEntry(kKsText, 0x20, kKcTextEnd);
  SetEntry(kKsText, '<', kKcLocalStart);

  // A zero byte ends the serial as it ends a C string: control information
  // often keeps its terminator inside control_length.
  FillRow(kKsSerial, kKcDigit);
  SetEntry(kKsSerial, 0x00, kKcKeyEnd);
  SetEntry(kKsSerial, 0x01, kKcKeyEnd);
  SetEntry(kKsSerial, 0x0A, kKcKeyEnd);
  SetEntry(kKsSerial, 0x0D, kKcKeyEnd);
  SetEntry(kKsSerial, 0x20, kKcKeyEnd);

  FillRow(kKsLocal, kKcLocalByte);
  SetEntry(kKsLocal, 0x01, kKcLocalEnd);
  SetEntry(kKsLocal, 0x0A, kKcLocalEnd);
  SetEntry(kKsLocal, 0x0D, kKcLocalEnd);
  SetEntry(kKsLocal, 0x20, kKcLocalEnd);
  SetEntry(kKsLocal, '>', kKcLocalEnd);
  SetEntry(kKsLocal, '@', kKcLocalEnd);

  // Printable ASCII without the bytes that end or cut a text ('<', '>',
  // '@'); any other byte sends a value to the full scan.
  std::memset(ValueClass, 0, sizeof ValueClass);
  for (int b = 0x21; b <= 0x7E; ++b) {
    if (b != '<' && b != '>' && b != '@') ValueClass[b] = kVcText;
  }
  const char* const lower = "0123456789abcdef";
  const char* const upper = "0123456789ABCDEF";
  for (int b = 0; b < 16; ++b) {
    ValueClass[static_cast<uint8_t>(lower[b])] |= static_cast<uint8_t>(kVcDigit | b);
    ValueClass[static_cast<uint8_t>(upper[b])] |= static_cast<uint8_t>(kVcDigit | b);
  }
}

uint32_t TextHash(const char* text) {
  uint32_t h = 0;
  uint32_t position = 0;
  for (const char* p = text; *p != '\0'; ++p) h = HashStep(h, static_cast<uint8_t>(*p), ++position);
  return HashFinal(h);
}

namespace {

// Eight bytes as one word, the first in the lowest byte (compilers make
// this one load).
inline uint64_t Load64LE(const uint8_t* p) {
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
         static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
         static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

// Byte-wise tests on words of eight bytes below 0x80 each: bit 7 of every
// byte of the result is that byte's answer; no carry crosses a byte.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
inline uint64_t AtLeast(uint64_t x, uint8_t lo) { return x + kOnes * (0x80u - lo); }
inline uint64_t AtMost(uint64_t x, uint8_t hi) { return ~(x + kOnes * (0x7Fu - hi)); }
inline uint64_t Equal(uint64_t x, uint8_t c) { return AtMost(x ^ (kOnes * c), 0); }

// Bit 7 of each byte of x that is not a byte of a plain id text (see
// ValueClass).
inline uint64_t NotText(uint64_t x) {
  const uint64_t low = x & ~kHighBits;
  const uint64_t printable = AtLeast(low, 0x21) & AtMost(low, 0x7E);
  return ((x | ~printable | Equal(low, '<') | Equal(low, '>') | Equal(low, '@')) & kHighBits);
}

// True when all eight bytes of x are hexadecimal digits.
inline bool AllHex(uint64_t x) {
  const uint64_t folded = x | (kOnes * 0x20u);  // letters to lower case, digits unchanged
  const uint64_t digit = AtLeast(x, 0x30) & AtMost(x, 0x39);
  const uint64_t letter = AtLeast(folded, 0x61) & AtMost(folded, 0x66);
  return (x & kHighBits) == 0 && ((digit | letter) & kHighBits) == kHighBits;
}

// The value of eight hexadecimal digits, the first the highest.
inline uint32_t HexValue(uint64_t x) {
  // A letter's nibble is its low four bits plus 9; letters have bit 6 set.
  const uint64_t nibbles = (x & (kOnes * 0x0Fu)) + 9u * ((x >> 6) & kOnes);
  const uint64_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFull;
  const uint64_t quads = ((pairs << 8) | (pairs >> 16)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>((quads << 16) | (quads >> 32));
}

// True when nothing behind a key's end can change it: the full scan reads
// on from there only at a 0x01 (a line stored behind the value).
inline int CountTrailingZeros64(uint64_t x) {
#if defined(__GNUC__)
  return __builtin_ctzll(x);
#else
  int n = 0;
  while ((x & 1u) == 0) {
    x >>= 1;
    ++n;
  }
  return n;
#endif
}

inline bool NothingFollows(const uint8_t* p, const uint8_t* end) {
  return p == end || std::memchr(p, 0x01, static_cast<size_t>(end - p)) == nullptr;
}

// Reads the common form of a MSGID or REPLY value directly, from p (just
// behind the blanks after the colon) to end: an address of 1 to 22
// printable bytes (no '<', '>' or '@'), optionally '@' or '>' and a word,
// then blanks and up to eight hexadecimal digits, ended by end, a blank,
// 0x00 or a line end. Sets the fresh (all zero) key exactly as the table
// would and *stop where the table's key would end, and returns true; for
// any other value returns false and leaves the key as it was.
// Inlined in both callers: a call costs a tenth of a typical read.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool ReadPlainKey(const uint8_t* p, const uint8_t* end, LinkKey* key, const uint8_t** stop) {
  const uint8_t* const text = p;
  while (end - p >= 8) {
    const uint64_t other = NotText(Load64LE(p));
    if (other != 0) {
      p += CountTrailingZeros64(other) / 8;
      break;
    }
    p += 8;
  }
  while (p != end && (ValueClass[*p] & kVcText) != 0) ++p;
  const uint32_t text_bytes = static_cast<uint32_t>(p - text);
  if (text_bytes == 0 || text_bytes >= kMaxTextBytes) return false;  // cut texts: the table
  *stop = p;
  if (p != end) {
    if (*p == '@' || *p == '>') {
      // The rest of the word is skipped up to a blank (the serial follows)
      // or a line end (the key ends).
      ++p;
      while (p != end && *p != 0x20 && *p != 0x09 && *p != 0x01 && *p != 0x0A && *p != 0x0D) ++p;
      *stop = p;
      if (p != end && (*p == 0x20 || *p == 0x09)) p = SkipBlanks(p, end);
      else p = nullptr;  // no serial
    } else if (*p == 0x20) {
      p = SkipBlanks(p, end);
    } else if (*p == 0x01 || *p == 0x0A || *p == 0x0D) {
      p = nullptr;  // no serial
    } else {
      return false;  // a tab, 0x00 or another byte inside the text
    }
  } else {
    p = nullptr;
  }
  uint32_t serial = 0;
  if (p != nullptr) {
    uint32_t digits = 0;
    if (end - p >= 8) {
      const uint64_t word = Load64LE(p);
      if (AllHex(word)) {
        serial = HexValue(word);
        digits = kMaxSerialDigits;
        p += 8;
      }
    }
    while (digits < kMaxSerialDigits && p != end && (ValueClass[*p] & kVcDigit) != 0) {
      serial = serial * 16u + (ValueClass[*p] & 0xFu);
      ++digits;
      ++p;
    }
    if (digits < kMaxSerialDigits && p != end && *p != 0x00 && *p != 0x01 && *p != 0x0A && *p != 0x0D &&
        *p != 0x20) {
      return false;  // a byte the table reads as a digit of its own value
    }
    *stop = p;
  }
  key->id_value = serial;
  std::memcpy(key->id_text, text, text_bytes);
  return true;
}

// ReadPlainKey for a whole value (a Jam subfield's data): true when it gave
// the key and nothing behind the key can change it.
bool ReadPlainValue(const uint8_t* value, uint32_t length, LinkKey* key) {
  const uint8_t* const end = value + length;
  const uint8_t* const p = SkipBlanks(value, end);
  key->id_value = 0;
  std::memset(key->id_text, 0, sizeof key->id_text);
  if (p == end) return true;  // blanks only: an empty key
  const uint8_t* stop = nullptr;
  return ReadPlainKey(p, end, key, &stop) && NothingFollows(stop, end);
}

// The scan of ScanKludges. With kValue, control holds what follows "MSGID: "
// (or "REPLY: ", when value_is_reply) of a line: the scan starts as the one
// of that line goes on after its colon and blanks, and reads on behind it
// as it would, so that both keys come out as ScanKludges gives them for
// the line. Without kValue the value code drops out.
//
// With kDirect, the first MSGID and the first REPLY line in the common form
// are read by ReadPlainKey instead of the table (the same keys).
template <bool kValue, bool kDirect>
void ScanControl(const uint8_t* control, uint32_t length, uint32_t area_hash, LinkKey* msgid_key,
                 LinkKey* reply_key, bool value_is_reply) {
  // The whole text is cleared, not only its first byte: the linker compares
  // texts eight bytes at a time, so no byte of them may be left undefined.
  msgid_key->id_value = 0;
  std::memset(msgid_key->id_text, 0, sizeof msgid_key->id_text);
  reply_key->id_value = 0;
  std::memset(reply_key->id_text, 0, sizeof reply_key->id_text);
  if (length == 0) return;

  const uint8_t* p = control;
  const uint8_t* const end = control + length;
  uint32_t state = kKsOutside;
  uint32_t resume = kKsText;  // where reading goes on after blanks
  LinkKey* open = nullptr;
  uint32_t text_bytes = 0;
  uint32_t digits = 0;
  uint32_t local_hash = 0;
  uint32_t local_bytes = 0;
  bool msgid_seen = false;
  bool reply_seen = false;
  if constexpr (kValue) {
    if (value_is_reply) {
      open = reply_key;
      reply_seen = true;
    } else {
      open = msgid_key;
      msgid_seen = true;
    }
    // The blank of ": " and any that follow it.
    p = SkipBlanks(p, end);
    if (p == end) return;  // an empty key
    state = resume;
  } else {
    (void)value_is_reply;
  }

  // Each pass looks up the current byte once. "continue" goes on with the
  // next lookup; "break" out of the switch is the end of the open key.
  for (;;) {
  next_byte:
    uint8_t byte = *p;
    const uint8_t code = KludgeTable[state][byte];
    switch (code) {
      // The text, the serial and the bytes between lines run in loops of
      // their own, one lookup per byte; the byte that ends the run is looked
      // up again by the main loop. This keeps the main dispatch, whose jumps
      // the processor cannot foresee, to a few per line (typical control
      // information: 0.165 -> 0.093 us per message in tools/linkbench).
      case kKcStoreText: {
        const uint8_t* const row = KludgeTable[kKsText];
        state = kKsText;
        for (;;) {
          open->id_text[text_bytes++] = byte;
          if (text_bytes == kMaxTextBytes) {
            resume = kKsSerial;
            state = kKsSkipWord;
            goto next_byte;
          }
          if (++p == end) goto key_end;
          byte = *p;
          if (row[byte] != kKcStoreText) goto next_byte;
        }
      }
      case kKcDigit: {
        // Every byte of the serial state that is not a digit ends the key.
        // The value is built in a register and stored once: shifting each
        // digit into the key in memory made each wait for the store before
        // it (5% of a scan).
        const uint8_t* const row = KludgeTable[kKsSerial];
        state = kKsSerial;
        uint32_t value = open->id_value;
        while (digits < kMaxSerialDigits && p != end && row[*p] == kKcDigit) {
          value = value * 16u + Nibble(*p);
          ++digits;
          ++p;
        }
        open->id_value = value;
        if (digits == kMaxSerialDigits || p == end) goto key_end;
        goto next_byte;
      }
      case kKcLocalByte:
        local_hash = HashStep(local_hash, byte, ++local_bytes);
        state = kKsLocal;
        if (++p != end) continue;
        break;  // cut off: id_value stays as it was
      case kKcResume:
        state = resume;
        continue;
      case kKcOpenMsgid:
      case kKcOpenReply: {
        if (++p == end) return;  // nothing behind the colon
        bool fresh;
        if (code == kKcOpenMsgid) {
          open = msgid_key;
          fresh = !msgid_seen;
          msgid_seen = true;
        } else {
          open = reply_key;
          fresh = !reply_seen;
          reply_seen = true;
        }
        // A repeated line stores its text anew but keeps id_value.
        text_bytes = 0;
        digits = 0;
        resume = kKsText;
        p = SkipBlanks(p, end);
        if (p == end) break;
        // The first line of its kind in the common form is read directly
        // (the key is still all zero then); the table goes on where its
        // key would have ended.
        const uint8_t* stop = nullptr;
        if (kDirect && fresh && ReadPlainKey(p, end, open, &stop)) {
          open = nullptr;
          p = stop;
          if (p == end || (msgid_seen && reply_seen)) return;
          state = kKsOutside;
          continue;
        }
        state = resume;
        continue;
      }
      case kKcSuffix:
        resume = kKsSerial;
        state = kKsSkipWord;
        continue;
      case kKcTextEnd:
        resume = kKsSerial;
        p = SkipBlanks(p, end);
        if (p == end) break;
        state = resume;
        continue;
      case kKcKeyEnd:
        break;
      case kKcLocalStart:
        local_hash = 0;
        local_bytes = 0;
        state = kKsLocal;
        if (++p != end) continue;
        break;
      case kKcLocalEnd:
        open->id_value = HashFinal(local_hash) ^ area_hash;
        digits = kMaxSerialDigits;  // no serial after an angle-bracket id
        if (byte == '@') {
          state = kKsText;  // the domain goes behind the text stored so far
          if (++p != end) continue;
        }
        break;
      default:  // codes 0..13: the next state
        state = code;
        if (++p == end) break;
        // The keyword after 0x01 is matched at once: the same bytes lead
        // the table to the same state, one lookup (and one hard-to-foresee
        // jump) a letter.
        if (state == kKsControlA && end - p > 5) {
          if (*p == 'M' && std::memcmp(p + 1, "SGID", 4) == 0) {
            p += 5;
            state = kKsMsgidD;
          } else if (*p == 'R' && std::memcmp(p + 1, "EPLY", 4) == 0) {
            p += 5;
            state = kKsReplyY;
          }
          continue;
        }
        if (state == kKsBlanks) {
          p = SkipBlanks(p, end);
          if (p == end) break;
          state = resume;
          continue;
        }
        if (state == kKsOutside && *p != 0x01) {
          // Outside a line only 0x01 leads on (BuildKludgeTable), so the
          // next one is found by memchr, which reads many bytes a step.
          const void* line = std::memchr(p, 0x01, static_cast<size_t>(end - p));
          if (line == nullptr) {
            p = end;
            goto key_end;
          }
          p = static_cast<const uint8_t*>(line);
        }
        continue;
    }
  key_end:
    // The open key ends here.
    if (open != nullptr) {
      open->id_text[text_bytes] = 0;
      open = nullptr;
    }
    if (p == end || (msgid_seen && reply_seen)) return;
    state = kKsOutside;  // the byte that ended the key may start the next line
  }
}

}  // namespace

void ScanKludges(const uint8_t* control, uint32_t length, uint32_t area_hash, LinkKey* msgid_key,
                 LinkKey* reply_key) {
  ScanControl<false, true>(control, length, area_hash, msgid_key, reply_key, false);
}

void ScanKludgesByTable(const uint8_t* control, uint32_t length, uint32_t area_hash, LinkKey* msgid_key,
                        LinkKey* reply_key) {
  ScanControl<false, false>(control, length, area_hash, msgid_key, reply_key, false);
}

void ScanKludgeValue(const uint8_t* value, uint32_t length, bool reply, uint32_t area_hash, LinkKey* key) {
  if (ReadPlainValue(value, length, key)) return;
  LinkKey other;
  if (reply) {
    ScanControl<true, true>(value, length, area_hash, &other, key, true);
  } else {
    ScanControl<true, true>(value, length, area_hash, key, &other, false);
  }
}
