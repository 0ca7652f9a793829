// MakeSubjectKey on arbitrary 72-byte subject fields, at every key limit,
// with and without folding of look-alike letters.
//
// Input: the subject field; a shorter input is padded with zero bytes, a
// longer one is cut to 72. The field is passed in a heap block of exactly
// 72 bytes, so that the sanitizer sees a read past it.
//
// Checks, besides the sanitizers: the key fits the limit; it has no blank at
// either end and no two blanks in a row; it holds no zero byte, tab, line
// feed or carriage return; the key at a smaller limit is the key at the
// largest limit cut to that limit (one byte less when the cut would end on
// a blank); folding changes nothing in a field without fold bytes or "H";
// a key is the same when made twice.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/squish_layout.h"
#include "link/subject_key.h"
#include "fuzz_support.h"

namespace {

// The key at the limit in effect (SubjectKeyLimit).
std::string Key(const uint8_t* field) {
  // Exactly the room the caller promises, so that a write past it is seen.
  uint8_t* key = new uint8_t[static_cast<size_t>(SubjectKeyLimit)];
  const int length = MakeSubjectKey(field, key);
  FUZZ_CHECK(length >= 0 && length <= SubjectKeyLimit);
  std::string out(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
  delete[] key;
  return out;
}

std::string KeyOf(const uint8_t* field, int32_t requested, bool fold) {
  InitSubjectKeys(requested, fold);
  return Key(field);
}

// The key at a limit, from the key at the largest limit: cut to the limit,
// and one byte less when the cut would end on a blank.
std::string Cut(const std::string& full, int32_t limit) {
  std::string key = full.substr(0, static_cast<size_t>(limit));
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

void CheckShape(const std::string& key) {
  if (key.empty()) return;
  FUZZ_CHECK(key.front() != ' ');
  FUZZ_CHECK(key.back() != ' ');
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    FUZZ_CHECK(c != '\0' && c != '\t' && c != '\n' && c != '\r');
    if (i > 0) FUZZ_CHECK(!(c == ' ' && key[i - 1] == ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  uint8_t* field = new uint8_t[kSubjectSize];
  std::memset(field, 0, kSubjectSize);
  std::memcpy(field, input, input_size < kSubjectSize ? input_size : kSubjectSize);

  bool has_fold_bytes = false;
  for (size_t i = 0; i < kSubjectSize; ++i) {
    switch (field[i]) {
      case 0xA0: case 0xA5: case 0x8D: case 0xAE: case 0xE0: case 0xE1: case 0xE3: case 0xE5: case 'H':
        has_fold_bytes = true;
        break;
      default:
        break;
    }
  }

  for (int f = 0; f < 2; ++f) {
    const bool fold = f == 1;
    const std::string full = KeyOf(field, static_cast<int32_t>(kSubjectSize), fold);
    CheckShape(full);
    FUZZ_CHECK(KeyOf(field, static_cast<int32_t>(kSubjectSize), fold) == full);
    // The table does not depend on the limit: set the limit alone, so that
    // one input costs one table build per fold setting.
    InitSubjectKeys(1, fold);
    FUZZ_CHECK(SubjectKeyLimit == 1);
    for (int32_t limit = 1; limit < static_cast<int32_t>(kSubjectSize); ++limit) {
      SubjectKeyLimit = limit;
      FUZZ_CHECK(Key(field) == Cut(full, limit));
    }
    FUZZ_CHECK(KeyOf(field, 37, fold) == Cut(full, 37));
    // Requested lengths outside 1..72: 15 for none or a negative one, 72 above.
    FUZZ_CHECK(KeyOf(field, 0, fold) == KeyOf(field, 15, fold));
    FUZZ_CHECK(KeyOf(field, -7, fold) == KeyOf(field, 15, fold));
    FUZZ_CHECK(KeyOf(field, 1000, fold) == full);
  }
  if (!has_fold_bytes) FUZZ_CHECK(KeyOf(field, 72, true) == KeyOf(field, 72, false));

  delete[] field;
  return 0;
}
