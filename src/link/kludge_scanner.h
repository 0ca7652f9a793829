// Reduces the MSGID and REPLY control lines of one message to two LinkKeys.
//
// A line counts only as the byte 0x01 directly followed by "MSGID:" or
// "REPLY:". Plain values ("address serial") give the serial (up to eight
// hexadecimal digits) as id_value and the address as id_text; an address
// suffix starting with '@' or '>' is dropped. Angle-bracket values
// ("<local@domain>") give TextHash(local) XOR the area hash as id_value and
// the domain as id_text. The scan is driven by KludgeTable, one lookup per
// byte, and stops once one line of each kind has been read; the first line
// of each kind in the common form ("address[@domain] hexserial") is read
// directly, eight bytes a step, to the same key.
#pragma once

#include <cstdint>

// Bytes of id_text, terminator included: texts keep at most 23 bytes.
constexpr int kLinkKeyTextSize = 24;

// The key of one MSGID or REPLY value. Empty: id_value 0 and id_text[0] 0.
// Two keys match when id_value and id_text (as zero-terminated texts) agree.
struct LinkKey {
  uint32_t id_value;
  uint8_t id_text[kLinkKeyTextSize];
  uint32_t umsgid;  // set by the linker, not by the scanner
};
static_assert(sizeof(LinkKey) == 32, "LinkKey is eight 32-bit words");

// Scanner states: rows of KludgeTable.
enum KludgeState : uint8_t {
  kKsOutside = 0,     // waiting for 0x01
  kKsControlA = 1,    // read 0x01; expects 'M' or 'R'
  kKsMsgidM = 2,      // 2..5: read "M", "MS", "MSG", "MSGI"
  kKsMsgidD = 6,      // read "MSGID"; expects ':'
  kKsReplyR = 7,      // 7..10: read "R", "RE", "REP", "REPL"
  kKsReplyY = 11,     // read "REPLY"; expects ':'
  kKsBlanks = 12,     // skipping tabs and spaces
  kKsSkipWord = 13,   // skipping up to the next tab, space or line end
  kKsText = 14,       // inside the id text
  kKsSerial = 15,     // inside the serial
  kKsLocal = 16,      // inside the local part of "<local@domain>"
};
constexpr int kKludgeStates = 17;

// Table codes 14..24 (codes 0..13 only name the next state).
enum KludgeCode : uint8_t {
  kKcStoreText = 14,   // store the byte in the id text
  kKcDigit = 15,       // shift a serial digit into id_value
  kKcLocalByte = 16,   // hash a byte of the local part
  kKcResume = 17,      // blanks done: read the byte again in the resume state
  kKcOpenMsgid = 18,   // "MSGID:" complete
  kKcOpenReply = 19,   // "REPLY:" complete
  kKcSuffix = 20,      // '@' or '>' ends the text: skip the rest of the word
  kKcTextEnd = 21,     // blank or line end ends the text: the serial may follow
  kKcKeyEnd = 22,      // the key ends (serial or skipped word done)
  kKcLocalStart = 23,  // '<' starts a local part
  kKcLocalEnd = 24,    // the local part ends
};

// KludgeTable[state][byte]: the code for that byte in that state.
extern uint8_t KludgeTable[kKludgeStates][256];

// Fills KludgeTable. Called once per run before the first area is linked.
void BuildKludgeTable();

// The hash of a zero-terminated text (the area tag, and step by step the
// local part of an angle-bracket id). Letter case counts.
uint32_t TextHash(const char* text);

// Scans the length bytes of control information at control and sets
// id_value and id_text of both keys (nothing else). Reads only those bytes.
// Every byte of both texts is defined afterwards: they are cleared first.
void ScanKludges(const uint8_t* control, uint32_t length, uint32_t area_hash, LinkKey* msgid_key,
                 LinkKey* reply_key);

// ScanKludges by the table alone, without the direct reading of the common
// value forms: the same keys, the reference that reading is checked
// against.
void ScanKludgesByTable(const uint8_t* control, uint32_t length, uint32_t area_hash, LinkKey* msgid_key,
                        LinkKey* reply_key);

// Scans the length bytes at value as the text after "MSGID: " (reply
// false) or "REPLY: " (reply true) of a control line, and sets id_value and
// id_text of key as ScanKludges would set the key of that kind from the
// bytes 0x01, "MSGID: " (or "REPLY: ") and value. The value of a Jam
// MSGID or REPLY subfield is read this way. The common forms (an address,
// perhaps with '@domain', and up to eight hexadecimal digits) are read
// directly, eight bytes a step; any other value goes through the table.
void ScanKludgeValue(const uint8_t* value, uint32_t length, bool reply, uint32_t area_hash, LinkKey* key);
