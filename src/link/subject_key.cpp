#include "link/subject_key.h"

#include <cstring>

int32_t SubjectKeyLimit = kDefaultSubjectKeyLimit;
uint8_t SubjectTable[kSubjectStates][256];

namespace {

constexpr int32_t kMaxSubjectKeyLimit = kSubjectFieldSize;

// The look-alike folds, by code: subject byte (code page 866) and key byte.
struct Fold {
  uint8_t subject_byte;
  uint8_t key_byte;
};
constexpr Fold kFolds[kScFoldLast - kScFoldFirst + 1] = {
    {0xA0, 'a'},  // small a
    {0xA5, 'e'},  // small ie
    {0x8D, 'H'},  // capital en
    {0xAE, 'o'},  // small o
    {0xE0, 'p'},  // small er
    {0xE1, 'c'},  // small es
    {0xE3, 'y'},  // small u
    {0xE5, 'x'},  // small ha
};
uint8_t g_fold_key_byte[kScFoldLast - kScFoldFirst + 1];

void FillRow(int state, uint8_t code) { std::memset(SubjectTable[state], code, 256); }

void SetEntry(int state, uint8_t byte, uint8_t code) { SubjectTable[state][byte] = code; }

void SetDigits(int state, uint8_t code) {
  for (uint8_t d = '0'; d <= '9'; ++d) SetEntry(state, d, code);
}

// Tab, line feed and carriage return are skipped outside a prefix.
void SetControls(int state) {
  SetEntry(state, 0x09, kScControl);
  SetEntry(state, 0x0A, kScControl);
  SetEntry(state, 0x0D, kScControl);
}

}  // namespace

void InitSubjectKeys(int32_t requested_length, bool fold) {
  if (requested_length < 1) {
    SubjectKeyLimit = kDefaultSubjectKeyLimit;
  } else if (requested_length > kMaxSubjectKeyLimit) {
    SubjectKeyLimit = kMaxSubjectKeyLimit;
  } else {
    SubjectKeyLimit = requested_length;
  }

  FillRow(kSsStart, kScCopy);
  SetEntry(kSsStart, 0x20, kScPrefixDone);
  SetEntry(kSsStart, 'H', kSsAfterH);
  SetEntry(kSsStart, 'R', kSsAfterR);
  SetEntry(kSsStart, 'r', kSsAfterR);
  SetControls(kSsStart);
  SetEntry(kSsStart, 0x00, kScEnd);

  // Inside a prefix every byte not listed fails it, 0x00 and blanks too.
  for (int s = kSsAfterH; s <= kSsAfterClose; ++s) FillRow(s, kScFailed);
  if (fold) {
    SetEntry(kSsAfterH, 'a', kSsAfterHa);
    SetEntry(kSsAfterH, 0xE0, kSsAfterHa);
  }
  SetEntry(kSsAfterHa, ':', kScPrefixDone);
  SetEntry(kSsAfterR, 'E', kSsAfterRe);
  SetEntry(kSsAfterR, 'e', kSsAfterRe);
  SetEntry(kSsAfterRe, ':', kScPrefixDone);
  SetEntry(kSsAfterRe, '^', kSsAfterCaret);
  SetEntry(kSsAfterRe, '[', kSsAfterBracket);
  SetDigits(kSsAfterCaret, kSsCaretDigits);
  SetDigits(kSsCaretDigits, kSsCaretDigits);
  SetEntry(kSsCaretDigits, ':', kScPrefixDone);
  SetDigits(kSsAfterBracket, kSsBracketDigits);
  SetDigits(kSsBracketDigits, kSsBracketDigits);
  SetEntry(kSsBracketDigits, ']', kSsAfterClose);
  SetEntry(kSsAfterClose, ':', kScPrefixDone);

  FillRow(kSsText, kScCopy);
  SetEntry(kSsText, 0x20, kScBlank);
  SetControls(kSsText);
  SetEntry(kSsText, 0x00, kScEnd);
  for (int k = 0; k <= kScFoldLast - kScFoldFirst; ++k) {
    g_fold_key_byte[k] = kFolds[k].key_byte;
    if (fold) SetEntry(kSsText, kFolds[k].subject_byte, static_cast<uint8_t>(kScFoldFirst + k));
  }

  FillRow(kSsAfterBlank, kScEmitBlank);
  SetEntry(kSsAfterBlank, 0x20, kScBlank);
  SetControls(kSsAfterBlank);
  SetEntry(kSsAfterBlank, 0x00, kScEnd);
}

int MakeSubjectKey(const uint8_t* subject, uint8_t* key) {
  const int limit = SubjectKeyLimit;
  int length = 0;
  int position = 0;
  int candidate_length = 0;
  uint32_t state = kSsStart;

  // Each pass looks up the byte at position once. Every path either stops,
  // or advances, or reads the same or an earlier byte again in state Text;
  // the loop condition keeps every read inside the field.
  while (position < kSubjectFieldSize) {
    const uint8_t byte = subject[position];
    const uint8_t code = SubjectTable[state][byte];
    switch (code) {
      case kScCopy:
        key[length++] = byte;
        if (length == limit) return length;
        ++position;
        state = kSsText;
        break;
      case kScBlank:
        ++position;
        state = kSsAfterBlank;
        break;
      case kScEmitBlank:
        // A blank is never the last byte of a key.
        if (length + 1 >= limit) return length;
        key[length++] = 0x20;
        state = kSsText;
        break;
      case kScControl:
        // Skipped in place: the next byte is read in the same state.
        ++position;
        break;
      case kScFailed:
        position -= candidate_length;
        candidate_length = 0;
        state = kSsText;
        break;
      case kScEnd:
        return length;
      case kScPrefixDone:
        candidate_length = 0;
        ++position;
        state = kSsStart;
        break;
      default:
        if (code >= kScFoldFirst) {  // 14..21
          key[length++] = g_fold_key_byte[code - kScFoldFirst];
          if (length == limit) return length;
          ++position;
          state = kSsText;
        } else {  // 1..9: one more byte of a prefix candidate
          ++candidate_length;
          ++position;
          state = code;
        }
        break;
    }
  }
  // All 72 bytes consumed; an open prefix candidate is not copied.
  return length;
}
