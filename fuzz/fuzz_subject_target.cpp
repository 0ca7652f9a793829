// MakeSubjectKey on arbitrary 72-byte subject fields, at every key limit,
// with and without folding of look-alike letters.
//
// Input: the subject field; a shorter input is padded with zero bytes, a
// longer one is cut to 72. The field is passed in a heap block of exactly
// 72 bytes, so that the sanitizer sees a read past it.
//
// Checks, besides the sanitizers: the keys at limits 72 and 15 are those of
// a plain table-driven normaliser written here from the format's
// description; the key fits the limit; it has no blank at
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

// A second normaliser, written straight from the description of the
// format's one (a table of codes 0 to 23 walked byte by byte), to hold the
// program's to it whatever it does to be fast. A tab, line feed or carriage
// return outside a prefix is skipped in place, the choice the program makes
// where the description leaves the next state open.
namespace reference {

uint8_t table[2][12][256];  // [fold][state][byte]

void Set(int fold, int state, const char* bytes, uint8_t code) {
  for (const char* b = bytes; *b != '\0'; ++b) table[fold][state][static_cast<uint8_t>(*b)] = code;
}

void Build() {
  const char* digits = "0123456789";
  for (int f = 0; f < 2; ++f) {
    std::memset(table[f], 22, sizeof table[f]);
    std::memset(table[f][0], 10, 256);
    Set(f, 0, " ", 0);
    Set(f, 0, "H", 1);
    Set(f, 0, "Rr", 3);
    Set(f, 0, "\x09\x0A\x0D", 13);
    table[f][0][0] = 23;
    if (f == 1) Set(f, 1, "a\xE0", 2);
    Set(f, 2, ":", 0);
    Set(f, 3, "Ee", 4);
    Set(f, 4, ":", 0);
    Set(f, 4, "^", 5);
    Set(f, 4, "[", 7);
    Set(f, 5, digits, 6);
    Set(f, 6, digits, 6);
    Set(f, 6, ":", 0);
    Set(f, 7, digits, 8);
    Set(f, 8, digits, 8);
    Set(f, 8, "]", 9);
    Set(f, 9, ":", 0);
    std::memset(table[f][10], 10, 256);
    Set(f, 10, " ", 11);
    Set(f, 10, "\x09\x0A\x0D", 13);
    table[f][10][0] = 23;
    if (f == 1) {
      const char folds[] = "\xA0\xA5\x8D\xAE\xE0\xE1\xE3\xE5";
      for (int k = 0; k < 8; ++k) table[f][10][static_cast<uint8_t>(folds[k])] = static_cast<uint8_t>(14 + k);
    }
    std::memset(table[f][11], 12, 256);
    Set(f, 11, " ", 11);
    Set(f, 11, "\x09\x0A\x0D", 13);
    table[f][11][0] = 23;
  }
}

std::string Key(const uint8_t* field, int limit, bool fold) {
  static const char kLatin[] = "aeHopcyx";
  std::string key;
  size_t pos = 0;
  size_t candidate = 0;
  int state = 0;
  while (pos < kSubjectSize) {
    const uint8_t b = field[pos];
    const uint8_t code = table[fold ? 1 : 0][state][b];
    if (code == 0) {
      candidate = 0;
      ++pos;
      state = 0;
    } else if (code <= 9) {
      ++candidate;
      ++pos;
      state = code;
    } else if (code == 10 || (code >= 14 && code <= 21)) {
      key.push_back(code == 10 ? static_cast<char>(b) : kLatin[code - 14]);
      if (static_cast<int>(key.size()) == limit) break;
      ++pos;
      state = 10;
    } else if (code == 11) {
      ++pos;
      state = 11;
    } else if (code == 12) {
      if (static_cast<int>(key.size()) + 1 >= limit) break;
      key.push_back(' ');
      state = 10;
    } else if (code == 13) {
      ++pos;
    } else if (code == 22) {
      pos -= candidate;
      candidate = 0;
      state = 10;
    } else {
      break;  // 23: the end of the subject
    }
  }
  return key;
}

}  // namespace reference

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reference::Build();
  return 0;
}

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
    FUZZ_CHECK(full == reference::Key(field, static_cast<int>(kSubjectSize), fold));
    FUZZ_CHECK(KeyOf(field, 15, fold) == reference::Key(field, 15, fold));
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
