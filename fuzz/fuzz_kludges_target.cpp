// ScanKludges on arbitrary control information with arbitrary area tags.
//
// Input: byte 0 is the tag length (modulo 100), then the tag, then the
// control information. Both are passed in heap blocks of exactly their
// size, so that the sanitizer sees a read past either.
//
// Checks, besides the sanitizers: each key's text ends within its 24 bytes;
// the scan neither writes the control information nor touches the keys'
// umsgid; without a 0x01 byte both keys are empty; without a "<" the area
// hash plays no part; the same input scans the same twice.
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

bool SameKey(const LinkKey& a, const LinkKey& b) {
  return a.id_value == b.id_value &&
         std::strcmp(reinterpret_cast<const char*>(a.id_text), reinterpret_cast<const char*>(b.id_text)) == 0;
}

bool Empty(const LinkKey& k) { return k.id_value == 0 && k.id_text[0] == '\0'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildKludgeTable();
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
