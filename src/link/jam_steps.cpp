/*
 * Turns a mapped Jam header into the keys the linkers compare. ReadJamKeys and ReadJamSubjectKey
 * each have ReadJamLinkFields locate the subfields, then pass the bytes to the shared kludge
 * scanner or subject key maker. PrefetchJamHeader only hints at the same bytes beforehand, so
 * skipping it changes no result.
 */
#include "link/jam_steps.h"

#include <cstring>

#include "link/prefetch.h"
#include "link/subject_key.h"

namespace {

// The bytes of the first subfields that a prefetch asks for.
constexpr uint64_t kSubfieldBytes = 192;

// Clears the whole text, not just its first byte, because keys are compared whole.
void ClearKey(LinkKey* key) {
  key->id_value = 0;
  std::memset(key->id_text, 0, sizeof key->id_text);
}

void ScanValue(const uint8_t* value, uint32_t length, bool reply, uint32_t area_hash, LinkKey* key) {
  if (value == nullptr) {
    ClearKey(key);
    return;
  }
  ScanKludgeValue(value, length, reply, area_hash, key);
}

}  // namespace

void PrefetchJamHeader(const LinkRun* run, uint64_t message, uint32_t parts) {
  const uint64_t offset = JamHeaderOffsetOf(message);
  // Only addresses inside the view: a prefetch must not fault.
  if (offset + kJamMessageHeaderSize + kSubfieldBytes > run->view.length) return;
  const uint8_t* header = run->view.data + offset;
  if (parts & (kFrameHeader | kFrameLinkWords)) {
    PrefetchForRead(header);
    PrefetchForRead(header + kJamMessageHeaderSize - 1);
  }
  if (parts & (kFrameControl | kFrameSubject)) {
    // Bytes 63, 127 and 191 lie 64 apart, so each falls in a different 64-byte cache line.
    const uint8_t* subfields = header + kJamMessageHeaderSize;
    PrefetchForRead(subfields + 63);
    PrefetchForRead(subfields + 127);
    PrefetchForRead(subfields + kSubfieldBytes - 1);
  }
}

// On failure neither key has been written, so callers must not use them.
bool ReadJamKeys(LinkRun* run, const uint8_t* header, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
  JamLinkFields fields;
  if (!ReadJamLinkFields(run, header, &fields)) return false;
  ScanValue(fields.msgid, fields.msgid_length, false, area_hash, msgid);
  ScanValue(fields.reply, fields.reply_length, true, area_hash, reply);
  return true;
}

bool ReadJamSubjectKey(LinkRun* run, const uint8_t* header, uint8_t* key, int* length) {
  JamLinkFields fields;
  if (!ReadJamLinkFields(run, header, &fields)) return false;
  // The field as a Squish header holds it: 72 bytes, zeros behind a
  // shorter subject.
  uint8_t field[kSubjectFieldSize] = {};
  // A 100-byte subject is cut to 72; a 20-byte one leaves 52 zeros behind it.
  uint32_t used = fields.subject_length < kSubjectFieldSize ? fields.subject_length : kSubjectFieldSize;
  // An absent subject becomes 72 zero bytes, and memcpy never sees the null pointer.
  if (fields.subject == nullptr) used = 0;
  if (used > 0) std::memcpy(field, fields.subject, used);
  *length = MakeSubjectKey(field, key);
  return true;
}
