// Reading an area's messages for the viewer: the fields it shows, the keys
// only when asked for, and the base layer's checks.
#include "link/thread_area.h"
#include "link/message_charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/scratch.h"
#include "log/run_options.h"
#include "log/log.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

// The replacement is as long as what it overwrites, so the file keeps its size and later offsets
// stay valid. The text must end inside the data, because replace would otherwise lengthen the
// string. No terminator is added.
void PutText(std::string* sqd, uint64_t at, const std::string& text) { sqd->replace(at, text.size(), text); }

// The date word comes first and the time word two bytes after it, both little-endian, at the
// written-date field of the message header that starts at header.
void PutStamp(std::string* sqd, uint64_t header, uint16_t date, uint16_t time) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&(*sqd)[header + kDateWrittenOffset]);
  Store16LE(p, date);
  Store16LE(p + 2, time);
}

// Carries the arguments of ReadThreadArea through the single void pointer that RunGuarded hands
// on. The index file handle lives here, in the caller's frame, so it outlasts the guarded body.
struct ReadCall {
  const char* index_path;
  bool keys;
  ThreadArea* area;
  FileHandle index_file;
};

// The context must be a ReadCall, since the cast is unchecked. The hashed tag is the same text the
// tests put in run.area_tag.
bool ReadBody(LinkRun* run, void* context) {
  ReadCall* call = static_cast<ReadCall*>(context);
  return ReadThreadArea(run, call->index_path, &call->index_file, call->keys, TextHash("AREA"), call->area);
}

class ThreadAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    gRunOptions.quiet = true;  // the reports are read from the log file
    BuildKludgeTable();
    ASSERT_FALSE(dir_.path().empty());
    // Set after the resets above, so that they cannot undo it.
    std::snprintf(LogFile, sizeof LogFile, "%s", dir_.File("reports.log").c_str());
  }
  void TearDown() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ReleaseScratch();
  }

  // Reads sqd (with the index sqi) as the viewer does.
  bool Read(std::string sqd, const std::string& sqi, bool keys, ThreadArea* area) {
    const std::string index = dir_.File("AREA.SQI");
    EXPECT_TRUE(WriteFileBytes(index, sqi));
    LinkRun run;
    run.area_tag = "AREA";
    // The view points straight into the by-value copy of the data. The caller's bytes stay as they
    // were, and one built base can serve several reads.
    run.view.data = reinterpret_cast<uint8_t*>(&sqd[0]);
    run.view.length = sqd.size();
    ReadCall call{index.c_str(), keys, area, FileHandle()};
    const std::string before = sqd;
    const bool ok = RunGuarded(&run, ReadBody, &call);
    // Checked after failed reads too, and without ending the test, so the caller still gets the
    // result.
    EXPECT_EQ(sqd, before) << "reading changed the data file";
    return ok;
  }

  // The log collects the reports of every read in a test, so the tests search it for a phrase
  // instead of comparing the whole text.
  std::string Reports() const { return ReadFileBytes(dir_.File("reports.log")); }

  TempDir dir_;
};

TEST_F(ThreadAreaTest, ReadsTheShownFieldsOfEveryMessage) {
  TestBase base;
  TestMessage a;
  a.umsgid = 20;
  a.control = "\x01MSGID: 2:5030/115 6b2e0b8e";
  a.subject = std::string(72, 'S');  // fills the field: no terminator in it
  a.replies[0] = 7;
  TestMessage b;
  b.umsgid = 7;
  b.control = "\x01MSGID: 2:5020/1 00000001\x01REPLY: 2:5030/115 6B2E0B8E\x01" "CHRS: cp866 2";
  b.subject = "Re: short";
  b.replyto = 20;
  b.replies[8] = 99;
  base.messages = {a, b};
  // The index lists b before a, the reverse of the frames. A reader that took its message order
  // from the index would fail the checks below.
  base.index_order = {1, 0};
  BuiltBase built = BuildBase(base);
  // The sender fills all 36 bytes and leaves no room for a terminator, so the reader has to add
  // its own.
  PutText(&built.sqd, built.header_offset[0] + kFromOffset, std::string(36, 'F'));
  // The explicit length 9 keeps the zero byte and the "junk" behind it in the field; the name has
  // to end at that zero.
  PutText(&built.sqd, built.header_offset[1] + kFromOffset, std::string("Olga\0junk", 9));
  // The date word holds the years since 1980 in its top seven bits, then the month and the day:
  // 1980 + 46 = 2026, month 12, day 25. The time word holds hour 6, minute 22 and 2 units of two
  // seconds.
  PutStamp(&built.sqd, built.header_offset[0], (46 << 9) | (12 << 5) | 25, (6 << 11) | (22 << 5) | 2);

  for (bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "with keys" : "without keys");
    ThreadArea area;
    ASSERT_TRUE(Read(built.sqd, built.sqi, keys, &area)) << Reports();
    ASSERT_EQ(area.count, 2u);
    // The messages stand in frame order (a's frame comes first, though its
    // index record is second); by_umsgid orders them by umsgid.
    const ThreadMessage& first = area.messages[1];   // b, umsgid 7
    const ThreadMessage& second = area.messages[0];  // a, umsgid 20
    EXPECT_EQ(first.umsgid, 7u);
    EXPECT_EQ(second.umsgid, 20u);
    EXPECT_LT(second.frame_offset, first.frame_offset);
    // by_umsgid holds positions in messages, not umsgids: the lowest umsgid, 7, stands at position
    // 1.
    EXPECT_EQ(area.by_umsgid[0], 1u);
    EXPECT_EQ(area.by_umsgid[1], 0u);
    // The charset is read with or without the keys.
    EXPECT_STREQ(MessageCharsetName(first.charset), "CP866");
    EXPECT_EQ(second.charset, kCharsetNone);
    // The result is also a position in messages, so umsgid 20 gives 0, which is a hit. A miss is
    // -1, and umsgid 0, which stands for no link, is a miss too.
    EXPECT_EQ(FindMessage(area, 20), 0);
    EXPECT_EQ(FindMessage(area, 7), 1);
    EXPECT_EQ(FindMessage(area, 8), -1);
    EXPECT_EQ(FindMessage(area, 0), -1);
    EXPECT_EQ(first.replyto, 20u);
    EXPECT_EQ(first.replies[8], 99u);
    EXPECT_EQ(second.replies[0], 7u);
    EXPECT_STREQ(first.from, "Olga");
    EXPECT_EQ(std::string(second.from), std::string(36, 'F'));
    EXPECT_EQ(std::string(second.subject), std::string(72, 'S'));
    EXPECT_STREQ(first.subject, "Re: short");
    EXPECT_EQ(second.date.year, 2026);
    EXPECT_EQ(second.date.month, 12);
    EXPECT_EQ(second.date.day, 25);
    EXPECT_EQ(second.date.hour, 6);
    EXPECT_EQ(second.date.minute, 22);
    EXPECT_EQ(first.date.month, 0) << "no date in the header";
    if (keys) {
      // The REPLY line spells the serial in capitals and the MSGID line in small letters. Both are
      // read as hexadecimal numbers, so the two keys agree.
      EXPECT_EQ(first.reply.id_value, 0x6b2e0b8eu);
      EXPECT_STREQ(reinterpret_cast<const char*>(first.reply.id_text), "2:5030/115");
      EXPECT_EQ(first.reply.id_value, second.msgid.id_value);
    } else {
      // Both keys stay zero here although the same control information was searched for the
      // charset.
      EXPECT_EQ(first.msgid.id_value, 0u);
      EXPECT_EQ(first.msgid.id_text[0], 0);
    }
  }
}

TEST_F(ThreadAreaTest, DatesFromTheStampOrElseFromTheDateText) {
  struct DateCase {
    const char* name;
    uint16_t date_word;
    uint16_t time_word;
    const char* text;  // the 20-byte date text
    const char* shown; // YYYY-MM-DD HH:MM, or "" for no date
  };
  const DateCase kCases[] = {
      {"stamp", (46 << 9) | (1 << 5) | 3, (23 << 11) | (59 << 5), "", "2026-01-03 23:59"},
      {"stamp wins over text", (20 << 9) | (7 << 5) | 4, (12 << 11), "01 Jan 99  00:00:00", "2000-07-04 12:00"},
      {"no stamp: the text", 0, 0, "05 Feb 01  13:04:59", "2001-02-05 13:04"},
      {"a year of 80 or later is 19YY", 0, 0, "31 Dec 85  23:59:00", "1985-12-31 23:59"},
      {"a day padded with a blank", 0, 0, " 5 Feb 01  13:04:59", "2001-02-05 13:04"},
      {"a stamp with month 13 falls back on the text", (46 << 9) | (13 << 5) | 1, 0, "05 Feb 01  13:04:59",
       "2001-02-05 13:04"},
      {"an unknown month", 0, 0, "05 Fex 01  13:04:59", ""},
      {"hour 24", 0, 0, "05 Feb 01  24:04:59", ""},
      {"nothing", 0, 0, "", ""},
  };
  for (const DateCase& c : kCases) {
    // The zeroed header doubles as the padding of the date text: a text of 19 characters leaves
    // the twentieth byte as its terminator, so strlen bytes are enough to copy.
    uint8_t header[kMessageHeaderSize] = {};
    Store16LE(header + kDateWrittenOffset, c.date_word);
    Store16LE(header + kDateWrittenOffset + 2, c.time_word);
    std::memcpy(header + kFtscDateOffset, c.text, std::strlen(c.text));
    MessageDate date;
    const bool found = ReadMessageDate(header, &date);
    char shown[32] = "";
    if (found) {
      std::snprintf(shown, sizeof shown, "%04u-%02u-%02u %02u:%02u", unsigned{date.year}, unsigned{date.month},
                    unsigned{date.day}, unsigned{date.hour}, unsigned{date.minute});
    } else {
      // Month 0 is the mark for "no date", so a failed read has to leave it there.
      EXPECT_EQ(date.month, 0) << c.name;
    }
    // One text comparison covers all five fields; a case without a date leaves the buffer empty
    // and matches "".
    EXPECT_STREQ(shown, c.shown) << c.name;
  }
}

TEST_F(ThreadAreaTest, DamageIsReportedAsTheLinkersReportIt) {
  TestBase base;
  TestMessage m;
  m.umsgid = 1;
  m.control = "\x01MSGID: 1:1/1 1";
  base.messages = {m, m};
  base.messages[1].umsgid = 2;
  const BuiltBase built = BuildBase(base);

  std::string bad_frame = built.sqd;
  // Damages the first byte of the second frame and leaves the first frame whole, so the fault
  // shows up only after one good message.
  bad_frame[built.frame_offset[1]] = 'X';
  ThreadArea area;
  EXPECT_FALSE(Read(bad_frame, built.sqi, false, &area));
  EXPECT_NE(Reports().find("! Message base of AREA is damaged"), std::string::npos) << Reports();

  // The control information runs past the end: a fault, with or without
  // the keys (the charset is read from it either way).
  std::string long_control = built.sqd;
  // 1 << 30 is 1073741824 bytes, far more than this small file holds.
  Store32LE(reinterpret_cast<uint8_t*>(&long_control[built.frame_offset[1] + kFrameControlLengthOffset]), 1u << 30);
  ThreadArea without_keys;
  EXPECT_FALSE(Read(long_control, built.sqi, false, &without_keys));
  ThreadArea with_keys;
  EXPECT_FALSE(Read(long_control, built.sqi, true, &with_keys));
  EXPECT_NE(Reports().find("! Error reading AREA. Area is possibly damaged"), std::string::npos) << Reports();

  ThreadArea short_index;
  // A Squish index record is 12 bytes, so two messages need 24; 20 bytes end inside the second
  // record.
  EXPECT_FALSE(Read(built.sqd, built.sqi.substr(0, 20), false, &short_index));
  EXPECT_NE(Reports().find("! Error reading index file"), std::string::npos) << Reports();
}

TEST_F(ThreadAreaTest, AnEmptyBaseNeedsNoIndex) {
  TestBase base;
  const BuiltBase built = BuildBase(base);
  ThreadArea area;
  LinkRun run;
  std::string sqd = built.sqd;
  run.area_tag = "AREA";
  run.view.data = reinterpret_cast<uint8_t*>(&sqd[0]);
  run.view.length = sqd.size();
  // The fixture's Read would create the index first, so this test sets up the run itself and names
  // a file that does not exist.
  const std::string missing = dir_.File("missing.SQI");
  ReadCall call{missing.c_str(), true, &area, FileHandle()};
  EXPECT_TRUE(RunGuarded(&run, ReadBody, &call));
  EXPECT_EQ(area.count, 0u);
}

}  // namespace
