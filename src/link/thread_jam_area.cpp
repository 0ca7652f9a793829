#include "link/thread_jam_area.h"

#include <cstring>

#include "base/jam_base.h"
#include "base/jam_layout.h"
#include "link/linker_steps.h"
#include "link/message_charset.h"

namespace {

// The work area of the read, for n messages (bytes a message): the live
// messages as BeginJamRun leaves them (8), then room for the sort by
// number (16). The messages' shown fields go into the area's own arrays.
constexpr uint32_t kReadBytesPerMessage = 24;

// Copies up to size bytes of a subfield's data, up to its first 0 byte.
void CopySubfield(const uint8_t* data, uint32_t length, uint64_t size, char* out) {
  uint64_t used = 0;
  if (data != nullptr) {
    while (used < length && used < size && data[used] != 0) ++used;
    std::memcpy(out, data, used);
  }
  out[used] = '\0';
}

}  // namespace

bool JamMessageDate(uint32_t stamp, MessageDate* date) {
  *date = MessageDate{};
  if (stamp == 0) return false;
  // Days since 1970-03-01 in 400-year eras: the civil date of a day count.
  const uint32_t seconds = stamp % 86400u;
  const int64_t days = stamp / 86400u + 719468;
  const int64_t era = days / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  date->year = static_cast<uint16_t>(year);
  date->month = static_cast<uint8_t>(month);
  date->day = static_cast<uint8_t>(day);
  date->hour = static_cast<uint8_t>(seconds / 3600u);
  date->minute = static_cast<uint8_t>(seconds / 60u % 60u);
  return true;
}

bool ReadJamThreadArea(LinkRun* run, const JamRunFiles& files, bool with_keys, uint32_t area_hash,
                       ThreadArea* area) {
  area->jam = true;
  int32_t changed = 0;
  int32_t total = 0;
  uint8_t* work = nullptr;
  const HeadResult head = BeginJamRun(run, files.index_path, files.index_file, files.text_size,
                                      kReadBytesPerMessage, &changed, &total, &work);
  if (head == HeadResult::kFailed) return false;
  if (head == HeadResult::kEmpty) return true;

  const uint32_t count = static_cast<uint32_t>(total);
  if (!AllocateThreadArea(count, area)) return false;
  const uint64_t* messages = reinterpret_cast<const uint64_t*>(work);
  OrderByUmsgid(messages, count, area->by_umsgid, reinterpret_cast<uint64_t*>(work) + count);
  area->count = count;

  const uint32_t parts = kFrameSubject | kFrameLinkWords | kFrameControl;
  return ForEachJamHeader(run, messages, count, parts, [&](uint32_t i, const uint8_t* header) {
    ThreadMessage& m = area->messages[i];
    std::memset(&m, 0, sizeof m);
    m.umsgid = JamNumberOf(messages[i]);
    m.replyto = Load32LE(header + kJamReplyToOffset);
    m.replies[0] = Load32LE(header + kJamReply1stOffset);
    m.replies[1] = Load32LE(header + kJamReplyNextOffset);
    JamMessageDate(Load32LE(header + kJamDateWrittenOffset), &m.date);
    // Checks the whole subfield region (a broken one is damage) and finds
    // the subject.
    JamLinkFields fields;
    if (!ReadJamLinkFields(run, header, &fields)) return false;
    CopySubfield(fields.subject, fields.subject_length, kSubjectSize, m.subject);
    uint32_t length = 0;
    const uint8_t* region = LocateJamSubfields(run, header, &length);
    if (region == nullptr) return false;
    JamSubfieldCursor cursor;
    cursor.at = region;
    cursor.end = region + length;
    JamSubfield subfield;
    bool have_sender = false;
    while (NextJamSubfield(&cursor, &subfield) == JamStep::kSubfield) {
      if (subfield.lo_id == kJamSubfieldSender && !have_sender) {
        CopySubfield(subfield.data, subfield.length, kFromSize, m.from);
        have_sender = true;
      } else if (subfield.lo_id == kJamSubfieldKludge && m.charset == kCharsetNone) {
        m.charset = FindKludgeCharset(subfield.data, subfield.length);
      }
    }
    if (with_keys && !ReadJamKeys(run, header, area_hash, &m.msgid, &m.reply)) return false;
    return true;
  });
}
