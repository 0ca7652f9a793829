// ScanKludges on arbitrary control information with arbitrary area tags.
//
// Input: byte 0 is the tag length (modulo 100), then the tag, then the
// control information. Both are passed in heap blocks of exactly their
// size, so that the sanitizer sees a read past either.
//
// Checks, besides the sanitizers: the keys are those of a plain table-driven
// scanner written here from the format's description; each key's text ends
// within its 24 bytes;
// the scan neither writes the control information nor touches the keys'
// umsgid; without a 0x01 byte both keys are empty; without a "<" the area
// hash plays no part; the same input scans the same twice; the keys are
// byte for byte those of the table alone (ScanKludgesByTable); the input
// read as a Jam MSGID value gives the key of its control line.
#include <cstdint>
#include <cstring>

#include "link/kludge_scanner.h"
#include "fuzz_support.h"

namespace {

struct Keys {
  LinkKey msgid;
  LinkKey reply;
};

Keys Scan(const uint8_t* control, uint32_t length, uint32_t area_hash) {
  Keys k;
  std::memset(&k, 0xA5, sizeof k);
  k.msgid.umsgid = 0x11111111u;
  k.reply.umsgid = 0x22222222u;
  ScanKludges(control, length, area_hash, &k.msgid, &k.reply);
  FUZZ_CHECK(k.msgid.umsgid == 0x11111111u && k.reply.umsgid == 0x22222222u);
  FUZZ_CHECK(std::memchr(k.msgid.id_text, 0, sizeof k.msgid.id_text) != nullptr);
  FUZZ_CHECK(std::memchr(k.reply.id_text, 0, sizeof k.reply.id_text) != nullptr);
  return k;
}

// A second scanner, written straight from the description of the format's
// scanner (one table of codes 0 to 24, walked byte by byte, no shortcuts),
// to hold the program's scanner to it whatever it does to be fast.
namespace reference {

uint8_t table[17][256];

void Row(int state, uint8_t code) { std::memset(table[state], code, 256); }

void Set(int state, const char* bytes, uint8_t code) {
  for (const char* b = bytes; *b != '\0'; ++b) table[state][static_cast<uint8_t>(*b)] = code;
}

void Build() {
  for (int st = 0; st <= 11; ++st) Row(st, 0);
  Set(0, "\x01", 1);
  Set(1, "M", 2);
  Set(1, "R", 7);
  Set(2, "S", 3);
  Set(3, "G", 4);
  Set(4, "I", 5);
  Set(5, "D", 6);
  Set(6, ":", 18);
  Set(7, "E", 8);
  Set(8, "P", 9);
  Set(9, "L", 10);
  Set(10, "Y", 11);
  Set(11, ":", 19);
  Row(12, 17);
  Set(12, "\x09\x20", 12);
  Row(13, 13);
  Set(13, "\x09\x20", 12);
  Set(13, "\x01\x0A\x0D", 22);
  Row(14, 14);
  Set(14, ">@", 20);
  Set(14, "\x01\x0A\x0D\x20", 21);
  Set(14, "<", 23);
  Row(15, 15);
  Set(15, "\x01\x0A\x0D\x20", 22);
  table[15][0x00] = 22;
  Row(16, 16);
  Set(16, "\x01\x0A\x0D\x20>@", 24);
}

uint32_t HashStep(uint32_t h, uint8_t b, uint32_t i) {
  const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))) | (i << 8);
  const uint32_t k = ((v >> 2) ^ v) & 0xF;
  const uint32_t rotated = k == 0 ? h : (h << k) | (h >> (32 - k));
  return rotated ^ (v * v);
}

uint32_t Nibble(uint8_t b) {
  if (static_cast<int8_t>(b) <= 0x39) return static_cast<uint32_t>(b - 0x30) & 0xF;
  return static_cast<uint32_t>((b | 0x20) - 0x57) & 0xF;
}

void Scan(const uint8_t* c, uint32_t length, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
  msgid->id_value = 0;
  std::memset(msgid->id_text, 0, sizeof msgid->id_text);
  reply->id_value = 0;
  std::memset(reply->id_text, 0, sizeof reply->id_text);
  if (length == 0) return;
  uint32_t pos = 0;
  int state = 0;
  int resume = 14;
  LinkKey* open = nullptr;
  uint32_t text = 0;
  uint32_t digits = 0;
  uint32_t local = 0;
  uint32_t local_count = 0;
  bool msgid_seen = false;
  bool reply_seen = false;
  for (;;) {
    const uint8_t b = c[pos];
    const uint8_t code = table[state][b];
    bool key_end = false;
    if (code <= 13) {
      state = code;
      key_end = ++pos == length;
    } else {
      switch (code) {
        case 14:
          open->id_text[text++] = b;
          if (text == 23) {
            resume = 15;
            state = 13;
          } else {
            state = 14;
            key_end = ++pos == length;
          }
          break;
        case 15:
          if (digits == 8) {
            key_end = true;
          } else {
            open->id_value = open->id_value * 16 + Nibble(b);
            ++digits;
            state = 15;
            key_end = ++pos == length;
          }
          break;
        case 16:
          local = HashStep(local, b, ++local_count);
          state = 16;
          key_end = ++pos == length;
          break;
        case 17:
          state = resume;
          break;
        case 18:
        case 19:
          if (++pos == length) return;
          open = code == 18 ? msgid : reply;
          (code == 18 ? msgid_seen : reply_seen) = true;
          text = 0;
          digits = 0;
          resume = 14;
          state = 12;
          break;
        case 20:
          resume = 15;
          state = 13;
          break;
        case 21:
          resume = 15;
          state = 12;
          break;
        case 22:
          key_end = true;
          break;
        case 23:
          local = 0;
          local_count = 0;
          state = 16;
          key_end = ++pos == length;
          break;
        case 24:
          open->id_value = (local ^ (local >> 16)) ^ area_hash;
          digits = 8;
          if (b == '@') {
            state = 14;
            key_end = ++pos == length;
          } else {
            key_end = true;
          }
          break;
      }
    }
    if (!key_end) continue;
    if (open != nullptr) {
      open->id_text[text] = 0;
      open = nullptr;
    }
    if (pos == length) return;
    if (msgid_seen && reply_seen) return;
    state = 0;
  }
}

}  // namespace reference

bool SameKey(const LinkKey& a, const LinkKey& b) {
  return a.id_value == b.id_value &&
         std::strcmp(reinterpret_cast<const char*>(a.id_text), reinterpret_cast<const char*>(b.id_text)) == 0;
}

bool SameBytes(const LinkKey& a, const LinkKey& b) {
  return a.id_value == b.id_value && std::memcmp(a.id_text, b.id_text, sizeof a.id_text) == 0;
}

bool Empty(const LinkKey& k) { return k.id_value == 0 && k.id_text[0] == '\0'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildKludgeTable();
  reference::Build();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  if (input_size < 1) return 0;
  size_t tag_length = input[0] % 100;
  if (tag_length > input_size - 1) tag_length = input_size - 1;
  char* tag = new char[tag_length + 1];
  std::memcpy(tag, input + 1, tag_length);
  tag[tag_length] = '\0';
  const size_t length = input_size - 1 - tag_length;
  uint8_t* control = new uint8_t[length > 0 ? length : 1];
  std::memcpy(control, input + 1 + tag_length, length);

  const uint32_t area_hash = TextHash(tag);
  const Keys k = Scan(control, static_cast<uint32_t>(length), area_hash);
  FUZZ_CHECK(std::memcmp(control, input + 1 + tag_length, length) == 0);

  Keys expected;
  reference::Scan(control, static_cast<uint32_t>(length), area_hash, &expected.msgid, &expected.reply);
  FUZZ_CHECK(SameKey(k.msgid, expected.msgid));
  FUZZ_CHECK(SameKey(k.reply, expected.reply));

  // Byte for byte (the bytes behind the terminator too) the keys of the
  // table alone, without the direct reading of the common forms.
  Keys by_table;
  std::memset(&by_table, 0x5A, sizeof by_table);
  ScanKludgesByTable(control, static_cast<uint32_t>(length), area_hash, &by_table.msgid, &by_table.reply);
  FUZZ_CHECK(SameBytes(k.msgid, by_table.msgid) && SameBytes(k.reply, by_table.reply));

  // The input as the value of a Jam MSGID subfield: the key of the line
  // made of 0x01, "MSGID: " and the value.
  uint8_t* line = new uint8_t[length + 7];
  std::memcpy(line, "\x01MSGID: ", 7);
  std::memcpy(line + 7, control, length);
  Keys of_line;
  ScanKludgesByTable(line, static_cast<uint32_t>(length + 7), area_hash, &of_line.msgid, &of_line.reply);
  LinkKey value_key;
  std::memset(&value_key, 0xA5, sizeof value_key);
  ScanKludgeValue(control, static_cast<uint32_t>(length), false, area_hash, &value_key);
  FUZZ_CHECK(SameBytes(value_key, of_line.msgid));
  delete[] line;

  const Keys again = Scan(control, static_cast<uint32_t>(length), area_hash);
  FUZZ_CHECK(SameKey(k.msgid, again.msgid) && SameKey(k.reply, again.reply));

  if (std::memchr(control, 0x01, length) == nullptr) FUZZ_CHECK(Empty(k.msgid) && Empty(k.reply));
  if (std::memchr(control, '<', length) == nullptr) {
    const Keys other = Scan(control, static_cast<uint32_t>(length), area_hash ^ 0x5A5A0F0Fu);
    FUZZ_CHECK(SameKey(k.msgid, other.msgid) && SameKey(k.reply, other.reply));
  }

  delete[] control;
  delete[] tag;
  return 0;
}
