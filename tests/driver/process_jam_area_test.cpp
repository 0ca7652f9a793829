// Jam areas through ProcessArea in the test process: the words each link
// type writes, deleted messages, where the keys and the subject come from,
// what else a run may change (ModCounter, nothing more), damage, and the
// same relation as in a Squish base of the same messages.
#include "driver/process_area.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/jam_layout.h"
#include "base/scratch.h"
#include "base/squish_layout.h"
#include "config/area_table.h"
#include "link/kludge_scanner.h"
#include "link/subject_key.h"
#include "log/log.h"
#include "log/run_options.h"
#include "support/console.h"
#include "support/jam_writer.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

// Builds the message id for number n, with n both in the address and in the serial: Id(1) gives
// "2:5020/1 6b000001" and Id(14) gives "2:5020/14 6b00000e". Different numbers therefore give
// different ids, and a reply to message n is written simply as Id(n).
std::string Id(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2:5020/%d %08x", n, 0x6b000000u + n);
  return text;
}

// Reads the counter as four little-endian bytes straight from the header file's contents, so jhr
// must hold at least the start of the base header.
uint32_t ModCounter(const std::string& jhr) {
  return Load32LE(reinterpret_cast<const uint8_t*>(jhr.data()) + kJamModCounterOffset);
}

// The link settings, log state and scratch memory are process-wide, so they are set before each
// test and put back after it. A test may therefore change them without restoring them itself.
class JamAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    DefaultLinkType = kLinkReply;
    ReleaseScratch();
    BuildKludgeTable();
    // Repeated in TearDown because the subject test below sets other key settings, which tests
    // outside this fixture would otherwise inherit.
    InitSubjectKeys(0, false);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    for (AreaEntry* e : entries_) FreeAreaEntry(e);
    DefaultLinkType = kLinkReply;
    ReleaseScratch();
    ResetLogState();
    InitSubjectKeys(0, false);
  }

  // Runs ProcessArea on the base at dir/name and returns what it printed
  // on standard output; err_ gets standard error.
  std::string Process(const char* tag, const std::string& name, int32_t link_type, AreaOutcome* result) {
    // The entry goes into entries_ and stays allocated until TearDown frees it, so one test can
    // process many areas without freeing anything itself.
    AreaEntry* e = NewAreaEntry(tag, dir_.File(name).c_str(), link_type);
    EXPECT_NE(nullptr, e);
    entries_.push_back(e);
    // Capturing must begin before ProcessArea runs, and both streams have to be fetched while the
    // capture object is still alive. The null command in the call leaves only the linking step.
    ConsoleCapture console;
    *result = ProcessArea(e, nullptr, true);
    err_ = console.err();
    return console.out();
  }

  // For runs expected to fail: standard error is compared along with standard output, which
  // Process alone leaves to the caller.
  void ExpectProcess(const char* tag, const std::string& name, int32_t link_type, AreaOutcome* result,
                     const Console& expected) {
    const std::string out = Process(tag, name, link_type, result);
    ExpectConsole(out, err_, expected);
  }

  // Writes base as dir/name, links it, and returns the header file after.
  std::string Link(const JamTestBase& base, const std::string& name, int32_t link_type, std::string* output,
                   BuiltJamBase* built_out = nullptr) {
    // The bytes are built once and handed out through built_out, so a caller can compare the file
    // before and after and find each header by its offset. The outcome is not returned; callers
    // read the "n of m" line in output instead. The header file is read back under its lower-case
    // extension.
    BuiltJamBase built = BuildJamBase(base);
    EXPECT_TRUE(WriteJamBase(dir_.File(name), built));
    AreaOutcome result = AreaOutcome::kFailed;
    *output = Process("AREA", name, link_type, &result);
    if (built_out != nullptr) *built_out = built;
    return ReadFileBytes(dir_.File(name) + ".jhr");
  }

  TempDir dir_;
  std::vector<AreaEntry*> entries_;
  std::string err_;
};

// A parent (#1) with twelve answers (#2..#13), of which #5 is killed
// through the index and #9 deleted by its attribute; #14 answers #9, #15
// answers #3.
JamTestBase TwelveAnswers() {
  // Vector positions are one below message numbers: messages[4] is #5 and messages[8] is #9.
  // Thirteen of the fifteen messages stay live, which is the total the progress line shows.
  JamTestBase base;
  base.messages.push_back(JamMessage(Id(1), "", "Meeting"));
  for (int n = 2; n <= 13; ++n) base.messages.push_back(JamMessage(Id(n), Id(1), "Re: Meeting"));
  base.messages.push_back(JamMessage(Id(14), Id(9), "Re: Meeting"));
  base.messages.push_back(JamMessage(Id(15), Id(3), "Re: Meeting"));
  base.messages[4].deleted = JamDeletion::kIndex;
  base.messages[8].deleted = JamDeletion::kAttribute;
  // Old words in the deleted headers: they are never written.
  for (int n : {4, 8}) {
    // Values that no link in this base could produce, since the highest number is 15. Finding them
    // unchanged proves that the deleted headers were left alone.
    base.messages[n].reply_to = 77;
    base.messages[n].reply_1st = 78;
    base.messages[n].reply_next = 79;
  }
  return base;
}

// In the TimEd table reply_to is the real parent, reply_1st the first answer and reply_next the
// next answer to the same parent: #1 leads to #2, then #3, #4, #6 and so on past the deleted #5,
// while #3 has #15 as its own first answer. In the chain tables reply_to and reply_1st are the
// previous and next message of one line: 1, 2, 3, 15, 4, 6 and on to 13.
TEST_F(JamAreaTest, EachLinkTypeWritesItsThreeWords) {
  struct Case {
    int32_t link_type;
    std::vector<JamLinks> expect;  // by message number 1..15 (deleted: as they were)
    int changed;
  };
  const JamLinks kept = {77, 78, 79};
  // TimEd: every answer on its parent's list, however many.
  std::vector<JamLinks> timed = {{0, 2, 0},  {1, 0, 3}, {1, 15, 4}, {1, 0, 6},  {kept},   {1, 0, 7}, {1, 0, 8},
                                 {1, 0, 10}, {kept},    {1, 0, 11}, {1, 0, 12}, {1, 0, 13}, {1, 0, 0}, {0, 0, 0},
                                 {3, 0, 0}};
  // Flat and Reply: one chain in depth-first order; #14 (its parent
  // deleted) alone.
  std::vector<JamLinks> chain = {{0, 2, 0},  {1, 3, 0},  {2, 15, 0}, {15, 6, 0}, {kept},   {4, 7, 0},
                                 {6, 8, 0},  {7, 10, 0}, {kept},     {8, 11, 0}, {10, 12, 0}, {11, 13, 0},
                                 {12, 0, 0}, {0, 0, 0},  {3, 4, 0}};
  // Subj: all live messages in number order.
  std::vector<JamLinks> subj = {{0, 2, 0},   {1, 3, 0},   {2, 4, 0},   {3, 6, 0},   {kept},      {4, 7, 0},
                                {6, 8, 0},   {7, 10, 0},  {kept},      {8, 11, 0},  {10, 12, 0}, {11, 13, 0},
                                {12, 14, 0}, {13, 15, 0}, {14, 0, 0}};
  // The last number is how many live headers change. #14 loses its parent with the deleted #9, so
  // its words stay zero and 12 of 13 change. By subject it joins the others, because its text
  // without "Re: " is also "Meeting", and all 13 change.
  const Case cases[] = {{kLinkTimEd, timed, 12}, {kLinkFlat, chain, 12}, {kLinkReply, chain, 12}, {kLinkSubj, subj, 13}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_type);
    std::string output;
    BuiltJamBase built;
    // A new name for each type gives each run a freshly written base, not one already linked by
    // the type before.
    const std::string name = "area" + std::to_string(n++);
    const std::string jhr = Link(TwelveAnswers(), name, c.link_type, &output, &built);
    EXPECT_EQ("Linking AREA: " + std::to_string(c.changed) + " of 13\n", output);
    for (size_t m = 0; m < c.expect.size(); ++m) {
      // The offset comes from the base as built, which holds after the run because linking
      // rewrites words in place and moves no header.
      const JamLinks got = ReadJamLinks(jhr, built.header_offset[m]);
      EXPECT_TRUE(got == c.expect[m]) << "#" << m + 1 << ": " << got.reply_to << " " << got.reply_1st << " "
                                      << got.reply_next;
    }
    // One step for the whole run, not one for each changed message.
    EXPECT_EQ(ModCounter(built.jhr) + 1, ModCounter(jhr));
  }
}

// Proves the limits of a run by undoing the permitted changes in a copy and comparing what is left
// with the original, then links the same files again to show that a settled base is not written.
TEST_F(JamAreaTest, OnlyLinkWordsAndModCounterChangeAndASecondRunChangesNothing) {
  JamTestBase base = TwelveAnswers();
  base.mod_counter = 0xFFFFFFFFu;  // wraps to 0
  base.messages[2].reply_next = 9;  // a stale word, rewritten
  // Places the headers in another order than the message numbers, so a header can only be found
  // through the index and not by counting through the file.
  base.header_order = {3, 0, 14, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int32_t type : {kLinkTimEd, kLinkFlat, kLinkReply, kLinkSubj}) {
    SCOPED_TRACE(type);
    const std::string name = "order" + std::to_string(type);
    BuiltJamBase built;
    std::string output;
    std::string jhr = Link(base, name, type, &output, &built);
    // Must hold before the replacements below, which use offsets of the original file in the new
    // one.
    ASSERT_EQ(built.jhr.size(), jhr.size());
    EXPECT_EQ(0u, ModCounter(jhr));
    // Every other byte as it was: the words and the counter put back.
    std::string restored = jhr;
    for (size_t m = 0; m < base.messages.size(); ++m) {
      // Twelve bytes are the three link words, four bytes each, starting at reply_to. Deleted
      // messages are put back too, so this comparison says nothing about their words;
      // EachLinkTypeWritesItsThreeWords checks those.
      restored.replace(built.header_offset[m] + kJamReplyToOffset, 12, built.jhr, built.header_offset[m] + kJamReplyToOffset,
                       12);
    }
    restored.replace(kJamModCounterOffset, 4, built.jhr, kJamModCounterOffset, 4);
    EXPECT_TRUE(restored == built.jhr);
    EXPECT_TRUE(ReadFileBytes(dir_.File(name) + ".jdx") == built.jdx);
    EXPECT_TRUE(ReadFileBytes(dir_.File(name) + ".jdt") == built.jdt);

    // Process is called directly because Link would write the original base again and lose the
    // first run's result.
    AreaOutcome result = AreaOutcome::kFailed;
    EXPECT_EQ("Linking AREA: 0 of 13\n", Process("AREA", name, type, &result));
    EXPECT_EQ(AreaOutcome::kUnchanged, result);
    // Equal bytes include the counter, so a run that changes no link does not advance it either.
    EXPECT_TRUE(ReadFileBytes(dir_.File(name) + ".jhr") == jhr);
  }
}

TEST_F(JamAreaTest, KeysComeFromTheirSubfieldsElseFromTheKludgeForm) {
  JamTestBase base;
  // #1 and #2: ids only as FTSKLUDGE "MSGID: " lines; #3 answers #1 through
  // an FTSKLUDGE "REPLY: ", #4 through a REPLY subfield that stands behind
  // an FTSKLUDGE REPLY naming #2 (the subfield wins).
  JamTestMessage one = JamMessage("", "", "a");
  one.subfields.push_back({kJamSubfieldKludge, "MSGID: " + Id(1)});
  JamTestMessage two = JamMessage("", "", "b");
  two.subfields.push_back({kJamSubfieldKludge, "MSGID: " + Id(2)});
  JamTestMessage three = JamMessage(Id(3), "", "c");
  three.subfields.push_back({kJamSubfieldKludge, "REPLY: " + Id(1)});
  JamTestMessage four = JamMessage(Id(4), "", "d");
  four.subfields.push_back({kJamSubfieldKludge, "REPLY: " + Id(2)});
  four.subfields.push_back({kJamSubfieldReply, Id(1)});
  // #5: an empty FTSKLUDGE REPLY answers nothing; #6: the first of two
  // REPLY subfields counts; #7: "MSGID:" without its blank is no id.
  JamTestMessage five = JamMessage(Id(5), "", "e");
  five.subfields.push_back({kJamSubfieldKludge, "REPLY: "});
  JamTestMessage six = JamMessage(Id(6), "", "f");
  six.subfields.push_back({kJamSubfieldReply, Id(2)});
  six.subfields.push_back({kJamSubfieldReply, Id(1)});
  JamTestMessage seven = JamMessage("", Id(7), "g");
  seven.subfields.insert(seven.subfields.begin(), {kJamSubfieldKludge, "MSGID:" + Id(7)});
  base.messages = {one, two, three, four, five, six, seven};
  std::string output;
  BuiltJamBase built;
  const std::string jhr = Link(base, "kludge", kLinkTimEd, &output, &built);
  EXPECT_EQ("Linking AREA: 5 of 7\n", output);
  // #1 is answered by #3 and #4, so it names #3, which names #4 as next. #2 is answered by #6
  // alone: had the second REPLY of #6 counted, #6 would stand on the list of #1. #5 and #7 stay
  // all zero, which leaves 5 of 7 changed.
  const JamLinks expect[] = {{0, 3, 0}, {0, 6, 0}, {1, 0, 4}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}};
  for (size_t m = 0; m < 7; ++m) EXPECT_TRUE(ReadJamLinks(jhr, built.header_offset[m]) == expect[m]) << m;
}

// Expects two pairs, #1 with #2 and #4 with #5, and #3 alone, hence 4 of 5 changed. If the second
// subject subfield of #3 were used, its text would equal the first 72 bytes of #1 and it would
// join that chain.
TEST_F(JamAreaTest, TheSubjectIsTheFirst72BytesOfTheFirstSubjectSubfield) {
  InitSubjectKeys(72, false);
  const std::string same(72, 'x');
  JamTestBase base;
  // #1 and #2 differ behind byte 72 only, #3 in byte 72.
  base.messages = {JamMessage("", "", same + "tail one"), JamMessage("", "", same + "other tail"),
                   JamMessage("", "", same.substr(0, 71) + "y"), JamMessage("", "", "")};
  // A second subject subfield does not count; a message without one has
  // the empty subject of #4.
  base.messages[2].subfields.push_back({kJamSubfieldSubject, same});
  base.messages.push_back(JamMessage("", "", ""));
  // Takes out the subject subfield, which has to be the third one JamMessage creates. The expected
  // links cannot reveal a wrong position, since an empty subject and a missing one give the same
  // result.
  base.messages[4].subfields.erase(base.messages[4].subfields.begin() + 2);
  std::string output;
  BuiltJamBase built;
  const std::string jhr = Link(base, "subject", kLinkSubj, &output, &built);
  EXPECT_EQ("Linking AREA: 4 of 5\n", output);
  const JamLinks expect[] = {{0, 2, 0}, {1, 0, 0}, {0, 0, 0}, {0, 5, 0}, {4, 0, 0}};
  for (size_t m = 0; m < 5; ++m) EXPECT_TRUE(ReadJamLinks(jhr, built.header_offset[m]) == expect[m]) << m;
}

TEST_F(JamAreaTest, AreasWithoutLiveMessagesAndFilesInUpperCase) {
  AreaOutcome result = AreaOutcome::kFailed;
  JamTestBase empty;
  // A base with no messages is a valid area: it ends as unchanged with "0 of 0", not as a failure.
  ASSERT_TRUE(WriteJamBase(dir_.File("empty"), BuildJamBase(empty)));
  EXPECT_EQ("Linking EMPTY: 0 of 0\n", Process("EMPTY", "empty", kLinkNone, &result));
  EXPECT_EQ(AreaOutcome::kUnchanged, result);

  JamTestBase gone = TwelveAnswers();
  for (JamTestMessage& m : gone.messages) m.deleted = JamDeletion::kIndex;
  const BuiltJamBase built = BuildJamBase(gone);
  ASSERT_TRUE(WriteJamBase(dir_.File("gone"), built));
  EXPECT_EQ("Linking GONE: 0 of 0\n", Process("GONE", "gone", kLinkTimEd, &result));
  // With nothing live to link the header file stays byte for byte the same, counter included.
  EXPECT_TRUE(ReadFileBytes(dir_.File("gone.jhr")) == built.jhr);

  const BuiltJamBase upper = BuildJamBase(TwelveAnswers());
  // Written directly and not through Link, which writes and reads back the lower-case names.
  ASSERT_TRUE(WriteJamBase(dir_.File("upper"), upper, true));
  EXPECT_EQ("Linking UPPER: 12 of 13\n", Process("UPPER", "upper", kLinkTimEd, &result));
  EXPECT_EQ(AreaOutcome::kRelinked, result);

  ASSERT_TRUE(WriteJamBase(dir_.File("notext"), upper));
  // Linking works on header and index, yet the text file must be present as well. Error 2 is "file
  // not found", and the header file has to be intact after the failure.
  ASSERT_EQ(0, std::remove(dir_.File("notext.jdt").c_str()));
  ExpectProcess("NOTEXT", "notext", kLinkTimEd, &result,
                Console().Open("Linking NOTEXT").Report("! Cannot open file " + dir_.File("notext") + ".jdt (" +
                                                        ErrorNumber(2) + ")"));
  EXPECT_EQ(AreaOutcome::kFailed, result);
  EXPECT_TRUE(ReadFileBytes(dir_.File("notext.jhr")) == upper.jhr);
}

// The base of DamagedBasesAreReportedWithTheirDetail: #1 <- #2 <- #3, #4.
JamTestBase SmallThread() {
  // #4 is the last message, so its subfields are the ones the cases below stretch past the end of
  // the file, while #2 and #3 are used where one header runs into the next.
  JamTestBase base;
  base.messages = {JamMessage(Id(1), "", "Topic"), JamMessage(Id(2), Id(1), "Re: Topic"),
                   JamMessage(Id(3), Id(2), "Re: Topic"), JamMessage(Id(4), "", "Other")};
  return base;
}

// Formats an offset the way the damage reports print it, with eight upper-case digits: 1024
// becomes 0x00000400. Only the low 32 bits are kept.
std::string Hex8(uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

TEST_F(JamAreaTest, DamagedBasesAreReportedWithTheirDetail) {
  // At this level a second line with the exact cause follows the general damage report, and the
  // cases compare both.
  LogLevel = 9;
  const BuiltJamBase sound = BuildJamBase(SmallThread());
  // Offsets are indexed from 0 while messages are numbered from 1, so h1 belongs to message 2 and
  // h2 to message 3. The same shift applies to the first argument of header below.
  const std::string h1 = Hex8(sound.header_offset[1]);
  const std::string h2 = Hex8(sound.header_offset[2]);
  // Overwrites four bytes in place, little-endian. It does not lengthen the string, so the
  // position must already lie inside it.
  auto put32 = [](std::string* s, uint64_t at, uint32_t v) { Store32LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v); };
  auto header = [&](int m, uint64_t field) { return sound.header_offset[m] + field; };
  struct Case {
    std::string name;
    std::function<void(BuiltJamBase*)> damage;
    std::string detail;
  };
  // Each case spoils one thing in a copy of the sound base. Four index records of 8 bytes plus 3
  // give 35 bytes; a base number of 0xFFFFFFFC plus record 3 gives 4294967295. An index record
  // holds its header offset at byte 4, so 8 * 2 + 4 redirects message 3. When that points at the
  // header of #2, the sharing is reported and not the number mismatch it also causes, so the order
  // of the checks matters.
  const std::vector<Case> cases = {
      {"base signature", [&](BuiltJamBase* b) { b->jhr[1] = 'B'; },
       "! Bad base header in a header file of " + std::to_string(sound.jhr.size()) + " bytes"},
      {"base header cut", [&](BuiltJamBase* b) { b->jhr.resize(1000); b->jdx.clear(); },
       "! Bad base header in a header file of 1000 bytes"},
      {"index of a part record", [&](BuiltJamBase* b) { b->jdx.append("\1\2\3", 3); }, "! Index file of 35 bytes"},
      {"number 0", [&](BuiltJamBase* b) { put32(&b->jhr, kJamBaseMsgNumOffset, 0); },
       "! Message number 0 of index record 0 out of range"},
      {"number past the last", [&](BuiltJamBase* b) { put32(&b->jhr, kJamBaseMsgNumOffset, 0xFFFFFFFCu); },
       "! Message number 4294967295 of index record 3 out of range"},
      {"header in the base header", [&](BuiltJamBase* b) { put32(&b->jdx, 8 * 2 + 4, 0); },
       "! Header of message with number=3 at offset 0x00000000 outside the file"},
      {"header past the file",
       [&](BuiltJamBase* b) { put32(&b->jdx, 8 * 3 + 4, static_cast<uint32_t>(b->jhr.size() - 75)); },
       "! Header of message with number=4 at offset " + Hex8(sound.jhr.size() - 75) + " outside the file"},
      {"header signature", [&](BuiltJamBase* b) { b->jhr[header(2, 0)] = 'X'; },
       "! Bad header for message with number=3 at offset " + h2},
      {"header revision", [&](BuiltJamBase* b) { b->jhr[header(2, kJamRevisionOffset)] = 2; },
       "! Bad header for message with number=3 at offset " + h2},
      {"message number", [&](BuiltJamBase* b) { put32(&b->jhr, header(2, kJamMessageNumberOffset), 2); },
       "! Header of message with number=3 at offset " + h2 + " gives number 2"},
      {"two records, one header", [&](BuiltJamBase* b) { put32(&b->jdx, 8 * 2 + 4, static_cast<uint32_t>(sound.header_offset[1])); },
       "! Header shared by messages with number=2 and 3 at offset " + h1},
      {"subfields past the file", [&](BuiltJamBase* b) { put32(&b->jhr, header(3, kJamSubfieldLenOffset), 0xFFFFFFF0u); },
       "! Subfields of message with number=4 at offset " + Hex8(sound.header_offset[3]) + " run past the file"},
      {"overlap", [&](BuiltJamBase* b) { put32(&b->jhr, header(1, kJamSubfieldLenOffset), Load32LE(reinterpret_cast<const uint8_t*>(&b->jhr[header(1, kJamSubfieldLenOffset)])) + 1); },
       "! Headers of messages with number=2 and 3 overlap at offset " + h2},
      {"text past the text file", [&](BuiltJamBase* b) { put32(&b->jhr, header(3, kJamTxtLenOffset), 7); },
       "! Text of message with number=4 at offset " + Hex8(sound.header_offset[3]) + " runs past the text file"},
      {"subfield past its region", [&](BuiltJamBase* b) { put32(&b->jhr, header(1, kJamMessageHeaderSize + 4), 5000); },
       "! Bad subfields for message with number=2 at offset " + h1},
      {"subfield head cut", [&](BuiltJamBase* b) {
         // The region of #4 ends 3 bytes into a subfield head.
         put32(&b->jhr, header(3, kJamSubfieldLenOffset), 8 + 11 + 3);
       },
       "! Bad subfields for message with number=4 at offset " + Hex8(sound.header_offset[3])},
  };
  // The same report is expected for each of these link types, so the damage checks must not depend
  // on which linker is chosen.
  for (int32_t type : {kLinkTimEd, kLinkReply, kLinkSubj}) {
    for (size_t n = 0; n < cases.size(); ++n) {
      const Case& c = cases[n];
      SCOPED_TRACE(c.name + " / " + std::to_string(type));
      // A fresh copy for each run keeps one case's damage out of the next.
      BuiltJamBase damaged = sound;
      c.damage(&damaged);
      const std::string name = "damaged" + std::to_string(type) + "_" + std::to_string(n);
      ASSERT_TRUE(WriteJamBase(dir_.File(name), damaged));
      AreaOutcome result = AreaOutcome::kUnchanged;
      ExpectProcess("AREA", name, type, &result,
                    Console().Open("Linking AREA").Report("! Message base of AREA is damaged").Report(c.detail));
      EXPECT_EQ(AreaOutcome::kFailed, result);
      // Compared with the damaged bytes, not the sound ones: a rejected base is neither repaired
      // nor partly linked.
      EXPECT_TRUE(ReadFileBytes(dir_.File(name) + ".jhr") == damaged.jhr);
    }
  }
}

// Random areas, written as a Jam base and as a Squish base of the same
// messages (the Squish umsgids are the Jam numbers; deleted messages are
// not in it): every link type decides the same relation in both.
TEST_F(JamAreaTest, TheRelationIsTheSquishOne) {
  // The fixed seed brings a failing round back when the test is run again.
  std::mt19937 random(18);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Between 40 and 239 messages. With 40 there are only 21 different ids, so several messages
    // share one and some ids have no message at all.
    const int count = 40 + static_cast<int>(random() % 200);
    const int ids = count / 2 + 1;  // repeated MSGIDs, answers to missing ones
    // One id in seven takes another form, without the address and serial of Id: k = 3, 10, 17 and
    // so on.
    auto id = [&](int k) {
      if (k % 7 == 3) return "<" + std::to_string(k) + "@gate.example.org>";
      return Id(k);
    };
    JamTestBase jam;
    // A first number other than 1 catches a linker that mistakes a position in the index for a
    // message number.
    jam.base_number = 1 + static_cast<uint32_t>(random() % 1000);
    TestBase squish;
    for (int k = 0; k < count; ++k) {
      const std::string msgid = random() % 10 == 0 ? "" : id(static_cast<int>(random() % ids));
      const std::string reply = random() % 4 == 0 ? "" : id(static_cast<int>(random() % ids));
      const std::string subject = (random() % 3 == 0 ? "Re: " : "") + std::string("Topic ") +
                                  std::to_string(random() % 9);
      JamTestMessage m = JamMessage(msgid, reply, subject);
      // Leftover words that may name the wrong message; the run has to replace them, not trust or
      // merge them.
      m.reply_to = static_cast<uint32_t>(random() % 3);
      m.reply_next = static_cast<uint32_t>(random() % 2);
      // 0 and 1 out of twelve mark a deletion, one of each kind, so about one message in six is
      // deleted.
      const uint32_t deleted = random() % 12;
      m.deleted = deleted == 0 ? JamDeletion::kIndex : deleted == 1 ? JamDeletion::kAttribute : JamDeletion::kNone;
      jam.messages.push_back(m);
      if (m.deleted != JamDeletion::kNone) continue;
      TestMessage t;
      // The same number the message has in the Jam base, gaps for deleted messages included, so
      // link words of both formats can be compared without translation.
      t.umsgid = jam.base_number + static_cast<uint32_t>(k);
      if (!msgid.empty()) t.control += "\x01MSGID: " + msgid;
      if (!reply.empty()) t.control += "\x01REPLY: " + reply;
      t.subject = subject;
      t.replyto = m.reply_to;
      squish.messages.push_back(t);
    }
    for (int32_t type : {kLinkTimEd, kLinkFlat, kLinkReply, kLinkSubj}) {
      SCOPED_TRACE(type);
      const std::string name = "r" + std::to_string(round) + "t" + std::to_string(type);
      // Both bases are written anew for each link type, so no type starts from the links of
      // another.
      const BuiltBase sq = BuildBase(squish);
      ASSERT_TRUE(WriteBase(dir_.File(name + "sq"), sq));
      AreaOutcome result = AreaOutcome::kFailed;
      Process("AREA", name + "sq", type, &result);
      const std::string sqd = ReadFileBytes(dir_.File(name + "sq.SQD"));
      std::string output;
      BuiltJamBase built;
      const std::string jhr = Link(jam, name + "jam", type, &output, &built);
      // Jam words by number, of the live messages.
      std::vector<JamLinks> words(jam.messages.size());
      for (size_t k = 0; k < jam.messages.size(); ++k) words[k] = ReadJamLinks(jhr, built.header_offset[k]);
      // Turns a message number into a position. The number must not be 0, which stands for "no
      // message" and would wrap to a huge index; the walk below tests for it first.
      auto at = [&](uint32_t number) { return words[number - jam.base_number]; };
      // Counts live messages only, because the Squish base has no entry for deleted ones. With the
      // third message deleted, k = 3 pairs with s = 2.
      size_t s = 0;
      for (size_t k = 0; k < jam.messages.size(); ++k) {
        if (jam.messages[k].deleted != JamDeletion::kNone) continue;
        const HeaderLinks sl = ReadLinks(sqd, sq.header_offset[s++]);
        const JamLinks& jl = words[k];
        EXPECT_EQ(sl.replyto, jl.reply_to) << k;
        // These types build a chain, where the following message is replies[0] in Squish and
        // reply_1st in Jam. reply_next has no part in it and must be 0, even where the random base
        // started with 1.
        if (type != kLinkTimEd) {
          EXPECT_EQ(sl.replies[0], jl.reply_1st) << k;
          EXPECT_EQ(0u, jl.reply_next) << k;
          continue;
        }
        // The answer list: the first nine are the Squish replies.
        uint32_t answer = jl.reply_1st;
        // Follows the Jam list in step with the Squish slots. Once the list ends, answer stays 0,
        // so the remaining slots must be 0 too. A longer Jam list is compared only as far as
        // Squish has slots.
        for (int slot = 0; slot < kReplySlots; ++slot) {
          EXPECT_EQ(sl.replies[slot], answer) << k << " slot " << slot;
          if (answer != 0) {
            // Each answer reached must name this message as its parent, which shows that the list
            // has not strayed into the answers of another message.
            EXPECT_EQ(jam.base_number + k, at(answer).reply_to);
            answer = at(answer).reply_next;
          }
        }
      }
    }
  }
}

}  // namespace
