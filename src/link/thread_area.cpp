#include "link/thread_area.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/memory.h"
#include "link/linker_steps.h"
#include "link/message_charset.h"
#include "log/log.h"

namespace {

// The work area of the read, for n messages, in arrays of n entries (bytes
// a message):
//   messages    8   packed frame offset and umsgid, in frame order
//   sort_space 16   room for the two sorts
// The index is read into the last 12 bytes a message; the first sort
// reads it whole before it uses the space. The messages' shown fields go
// into a block of the area's own, which outlives the work area.
constexpr uint32_t kReadBytesPerMessage = 24;

// Copies a text field that ends at its first 0 byte or fills its size.
void CopyField(const uint8_t* field, uint64_t size, char* out) {
  uint64_t length = 0;
  while (length < size && field[length] != 0) ++length;
  std::memcpy(out, field, length);
  out[length] = '\0';
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Two digits at text, as a number; -1 when either is no digit. A blank in
// place of the first digit counts as 0, as some writers pad the day so.
int TwoDigits(const uint8_t* text) {
  const int high = text[0] == ' ' ? 0 : (IsDigit(text[0]) ? text[0] - '0' : -1);
  if (high < 0 || !IsDigit(text[1])) return -1;
  return high * 10 + (text[1] - '0');
}

// "DD Mon YY  HH:MM:SS": years 80 to 99 are 1980 to 1999, the others 20YY.
bool ParseDateText(const uint8_t* text, MessageDate* date) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int day = TwoDigits(text);
  const int year = TwoDigits(text + 7);
  const int hour = TwoDigits(text + 11);
  const int minute = TwoDigits(text + 14);
  if (day < 1 || day > 31 || text[2] != ' ' || text[6] != ' ' || year < 0 || text[9] != ' ' ||
      text[10] != ' ' || hour < 0 || hour > 23 || text[13] != ':' || minute < 0 || minute > 59) {
    return false;
  }
  int month = 0;
  for (int m = 0; m < 12 && month == 0; ++m) {
    if (std::memcmp(text + 3, kMonths + 3 * m, 3) == 0) month = m + 1;
  }
  if (month == 0) return false;
  date->year = static_cast<uint16_t>(year >= 80 ? 1900 + year : 2000 + year);
  date->month = static_cast<uint8_t>(month);
  date->day = static_cast<uint8_t>(day);
  date->hour = static_cast<uint8_t>(hour);
  date->minute = static_cast<uint8_t>(minute);
  return true;
}

// The binary stamp: the date word (day, month, years since 1980), then the
// time word (seconds / 2, minute, hour).
bool DecodeStamp(uint16_t day_word, uint16_t time_word, MessageDate* date) {
  const unsigned day = day_word & 0x1Fu;
  const unsigned month = (day_word >> 5) & 0x0Fu;
  const unsigned hour = time_word >> 11;
  const unsigned minute = (time_word >> 5) & 0x3Fu;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59) return false;
  date->year = static_cast<uint16_t>(1980 + (day_word >> 9));
  date->month = static_cast<uint8_t>(month);
  date->day = static_cast<uint8_t>(day);
  date->hour = static_cast<uint8_t>(hour);
  date->minute = static_cast<uint8_t>(minute);
  return true;
}

}  // namespace

ThreadArea::~ThreadArea() {
  CheckedFree(messages);
  CheckedFree(by_umsgid);
}

bool ReadMessageDate(const uint8_t* header, MessageDate* date) {
  *date = MessageDate{};
  const uint16_t day_word = Load16LE(header + kDateWrittenOffset);
  const uint16_t time_word = Load16LE(header + kDateWrittenOffset + 2);
  if ((day_word != 0 || time_word != 0) && DecodeStamp(day_word, time_word, date)) return true;
  *date = MessageDate{};
  if (ParseDateText(header + kFtscDateOffset, date)) return true;
  *date = MessageDate{};
  return false;
}

const char* LinkWordName(bool jam, int word, char* buffer, size_t size) {
  if (jam) {
    static const char* const kJamWords[] = {"ReplyTo", "Reply1st", "ReplyNext"};
    return word >= 0 && word < 3 ? kJamWords[word] : "?";
  }
  if (word == 0) return "replyto";
  std::snprintf(buffer, size, "replies[%d]", word - 1);
  return buffer;
}

bool AllocateThreadArea(uint32_t count, ThreadArea* area) {
  // (Where size_t has 32 bits, a count the index backs may still not fit.)
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(ThreadMessage);
  if (bytes > SIZE_MAX) {
    LogMessage(1, "! Not enough memory");
    return false;
  }
  // The arrays belong to *area from the moment they exist, so that a fault
  // that abandons a reading body leaves nothing unowned.
  area->messages = static_cast<ThreadMessage*>(CheckedAlloc(static_cast<size_t>(bytes)));
  area->by_umsgid = static_cast<uint32_t*>(CheckedAlloc(sizeof(uint32_t) * static_cast<size_t>(count)));
  if (area->messages == nullptr || area->by_umsgid == nullptr) {
    LogMessage(1, "! Not enough memory");
    return false;
  }
  return true;
}

bool ReadThreadArea(LinkRun* run, const char* index_path, FileHandle* index_file, bool with_keys,
                    uint32_t area_hash, ThreadArea* area) {
  int32_t changed = 0;
  int32_t total = 0;
  uint8_t* work = nullptr;
  const HeadResult head =
      BeginLinkerRun(run, index_path, index_file, kReadBytesPerMessage, &changed, &total, &work);
  if (head == HeadResult::kFailed) return false;
  if (head == HeadResult::kEmpty) return true;

  const uint32_t count = static_cast<uint32_t>(total);
  if (!AllocateThreadArea(count, area)) return false;
  uint64_t* messages = reinterpret_cast<uint64_t*>(work);
  uint64_t* sort_space = messages + count;
  MessagesInFrameOrder(IndexRecords(work, total, kReadBytesPerMessage), count, messages, sort_space);
  OrderByUmsgid(messages, count, area->by_umsgid, sort_space);
  area->count = count;

  const uint32_t parts = kFrameSubject | kFrameLinkWords | kFrameControl;
  return ForEachFrame(run, messages, count, parts, [&](uint32_t i, const uint8_t* header) {
    ThreadMessage& m = area->messages[i];
    std::memset(&m, 0, sizeof m);
    m.umsgid = UmsgidOf(messages[i]);
    m.frame_offset = FrameOffsetOf(messages[i]);
    m.replyto = Load32LE(header + kReplyToOffset);
    for (int k = 0; k < kReplySlots; ++k) m.replies[k] = Load32LE(header + kRepliesOffset + 4 * k);
    ReadMessageDate(header, &m.date);
    CopyField(header + kFromOffset, kFromSize, m.from);
    CopyField(header + kSubjectOffset, kSubjectSize, m.subject);
    uint32_t control_length = 0;
    const uint8_t* control = LocateControl(run, header, &control_length);
    if (control == nullptr) return false;
    m.charset = FindMessageCharset(control, control_length);
    if (with_keys) ScanKludges(control, control_length, area_hash, &m.msgid, &m.reply);
    return true;
  });
}

int64_t FindMessage(const ThreadArea& area, uint32_t umsgid) {
  if (umsgid == 0) return -1;
  const uint32_t* begin = area.by_umsgid;
  const uint32_t* end = area.by_umsgid + area.count;
  const uint32_t* at = std::lower_bound(begin, end, umsgid, [&area](uint32_t message, uint32_t value) {
    return area.messages[message].umsgid < value;
  });
  if (at == end || area.messages[*at].umsgid != umsgid) return -1;
  return *at;
}

int64_t NamedMessage(const ThreadArea& area, uint32_t self, uint32_t value) {
  if (value == self) return -1;
  return FindMessage(area, value);
}
