// Turns the 72-byte subject field of a message into the key by which the
// Subj link type groups messages.
//
// Reply prefixes ("Re:", "Re^2:", "Re[3]:", any letter case of R and E; with
// look-alike folding also "Ha:") are removed from the front, leading and
// trailing blanks are dropped, a run of blanks inside the text becomes one,
// and the key is cut to SubjectKeyLimit bytes without ever ending in a
// blank. Tabs, line feeds and carriage returns outside a prefix are skipped
// as if they were not there. With folding, eight Cyrillic letters of code
// page 866 read inside the text become the Latin letters they look like.
// The scan is driven by SubjectTable, one lookup per byte.
#pragma once

#include <cstdint>

// Scanner states: rows of SubjectTable.
enum SubjectState : uint8_t {
  kSsStart = 0,          // before the text or after a complete prefix
  kSsAfterH = 1,         // read "H" of "Ha:"
  kSsAfterHa = 2,        // read "Ha"; expects ':'
  kSsAfterR = 3,         // read "R" or "r"; expects "E" or "e"
  kSsAfterRe = 4,        // expects ':', '^' or '['
  kSsAfterCaret = 5,     // read "Re^"; expects a digit
  kSsCaretDigits = 6,    // digits after '^'; expects more or ':'
  kSsAfterBracket = 7,   // read "Re["; expects a digit
  kSsBracketDigits = 8,  // digits after '['; expects more or ']'
  kSsAfterClose = 9,     // read "]"; expects ':'
  kSsText = 10,          // inside the text: bytes are copied
  kSsAfterBlank = 11,    // blanks read inside the text, not yet written
};
constexpr int kSubjectStates = 12;

// Table codes. 0 completes a prefix (or skips a leading blank), 1..9 take
// one more prefix byte and name the next state, 10 and 11 are the text and
// blank states' own effects; 12..23 are actions.
enum SubjectCode : uint8_t {
  kScPrefixDone = 0,
  kScCopy = 10,       // append the byte to the key
  kScBlank = 11,      // a blank inside the text: remember it
  kScEmitBlank = 12,  // a text byte after blanks: write one blank, read the byte again
  kScControl = 13,    // tab, line feed or carriage return: skip it in place
  kScFoldFirst = 14,  // 14..21: append the Latin look-alike
  kScFoldLast = 21,
  kScFailed = 22,     // a prefix candidate broke off: read it again as text
  kScEnd = 23,        // 0x00 outside a prefix
};

// Bytes of the subject field.
constexpr int kSubjectFieldSize = 72;
// The key limit when none (or a value below 1) is requested.
constexpr int32_t kDefaultSubjectKeyLimit = 15;

// The largest number of key bytes kept and compared (1..72); fixed for the
// run by InitSubjectKeys.
extern int32_t SubjectKeyLimit;

// SubjectTable[state][byte]: the code for that byte in that state.
extern uint8_t SubjectTable[kSubjectStates][256];

// Sets SubjectKeyLimit from requested_length (the -s value, 0 when absent:
// 1..72 as given, larger values 72, 0 or less 15) and rebuilds SubjectTable, with the look-alike folds when fold (-p)
// is set. Called once per run before the first area is linked; calling it
// again replaces every setting.
void InitSubjectKeys(int32_t requested_length, bool fold);

// Writes the key of one subject field into key (room for SubjectKeyLimit
// bytes; no terminator) and returns its length, 0..SubjectKeyLimit. Reads
// only the 72 bytes of the field, whether or not they hold a 0x00.
int MakeSubjectKey(const uint8_t* subject, uint8_t* key);
