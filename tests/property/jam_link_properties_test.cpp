// The Jam linker decides the Squish linker's relation: a few thousand random
// areas, each written as a Squish base and as a Jam base holding the same
// live messages (the Squish umsgid is the Jam message number), both linked
// by the same link type. The Jam base adds what only Jam has: deleted
// messages of both kinds between the live ones (answered by some, carrying
// some live message's MSGID), ids stored as kludge subfields, a second MSGID
// (which counts only as a subfield behind a kludge), empty REPLY kludges, subjects longer
// than 72 bytes or none, any BaseMsgNum, headers in any file order. For every area and link type:
//   - the Jam words are the Squish words mapped by the rule: TimEd ReplyTo
//     the parent (Squish replyto), Reply1st its first answer and ReplyNext
//     the next answer to the same parent, ascending and without the nine
//     answers' limit (so they are taken from the Squish replyto words, not
//     from replies[]); Flat, Reply and Subj ReplyTo = replyto, Reply1st =
//     replies[0], ReplyNext = 0;
//   - only the link words of live headers differ in the header file, and
//     ModCounter, which goes up by one exactly when a header changed;
//   - changed is the number of live headers whose words differ, total the
//     number of live messages;
//   - a second run changes nothing;
//   - for some areas, the area processing over the files gives the same
//     header file and leaves the index and the text file as they were.
// A failure names the seed of the area, so that it can be rebuilt alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/jam_base.h"
#include "base/linker.h"
#include "base/scratch.h"
#include "base/squish_layout.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "driver/process_jam_area.h"
#include "link/kludge_scanner.h"
#include "link/reply_chains.h"
#include "link/subject_key.h"
#include "link/subject_link.h"
#include "log/log.h"
#include "log/run_options.h"
#include "property/random_ids.h"
#include "support/jam_writer.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

const char kAreaTag[] = "PROPERTY.JAM";

// One area in both formats.
struct Twin {
  TestBase squish;                 // the live messages, umsgid = Jam number
  JamTestBase jam;                 // live and deleted messages in number order
  std::vector<uint32_t> numbers;   // of the live messages, ascending
  std::vector<size_t> jam_message; // per live message: its index in jam.messages
};

// What one message says, before it is written in either format.
struct Draft {
  std::string msgid, reply;        // values; empty: none
  bool msgid_as_kludge = false, reply_as_kludge = false;
  std::string second_msgid;        // a later MSGID the linkers must not take
  bool empty_reply = false;        // an empty REPLY kludge
  std::string subject;             // as the Jam subfield holds it
  bool has_subject = true;
};

void AddKey(JamTestMessage* jam, std::string* control, const std::string& value, bool reply, bool as_kludge) {
  const char* name = reply ? "REPLY: " : "MSGID: ";
  if (as_kludge) {
    jam->subfields.push_back({kJamSubfieldKludge, name + value});
  } else {
    jam->subfields.push_back({reply ? kJamSubfieldReply : kJamSubfieldMsgid, value});
  }
  *control += std::string("\x01") + name + value;
}

// The Jam message and the Squish message of a draft.
void Write(const Draft& d, uint32_t number, std::mt19937* rng, JamTestMessage* jam, TestMessage* squish) {
  jam->subfields.push_back({kJamSubfieldSender, "Sender " + std::to_string(number)});
  jam->subfields.push_back({kJamSubfieldReceiver, (*rng)() % 2 ? "All" : "Receiver"});
  if (d.has_subject) jam->subfields.push_back({kJamSubfieldSubject, d.subject});
  std::string control = "\x01PID: gen 1.0";
  jam->subfields.push_back({7, "gen 1.0"});
  // A second MSGID: the first MSGID subfield counts, a kludge only where
  // there is none. So the second one wins only as a subfield behind a
  // kludge. (A second MSGID line in control information opens the key
  // again, its serial digits shifting into the first's: the Squish twin
  // carries only the MSGID that counts.)
  const bool second_as_kludge = (*rng)() % 2 == 0;
  const bool second_counts = !d.second_msgid.empty() && d.msgid_as_kludge && !second_as_kludge;
  std::string squish_msgid_line;
  const bool reply_first = (*rng)() % 2 == 0;
  if (reply_first && !d.reply.empty()) AddKey(jam, &control, d.reply, true, d.reply_as_kludge);
  if (!d.msgid.empty()) AddKey(jam, second_counts ? &squish_msgid_line : &control, d.msgid, false, d.msgid_as_kludge);
  if (!reply_first && !d.reply.empty()) AddKey(jam, &control, d.reply, true, d.reply_as_kludge);
  if (!d.second_msgid.empty()) {
    AddKey(jam, second_counts ? &control : &squish_msgid_line, d.second_msgid, false, second_as_kludge);
  }
  if ((*rng)() % 4 == 0) {
    jam->subfields.push_back({kJamSubfieldKludge, "TZUTC: 0300"});
    control += "\x01TZUTC: 0300";
  }
  // Last, where no value of its kind comes after it in the control lines.
  if (d.empty_reply) AddKey(jam, &control, "", true, true);
  jam->text = "Text " + std::to_string(number) + "\r";
  squish->umsgid = number;
  squish->control = control;
  squish->subject = d.subject.substr(0, kSubjectSize);
  squish->text = jam->text;
}

Twin MakeTwin(uint32_t seed) {
  std::mt19937 rng(seed);
  Twin t;
  const int n = (rng() % 10 == 0) ? 40 + static_cast<int>(rng() % 80) : 1 + static_cast<int>(rng() % 24);
  // Deleted messages before each live one, one in six times.
  std::vector<int> deleted_before(n);
  int deleted = 0;
  for (int k = 0; k < n; ++k) deleted += deleted_before[k] = rng() % 6 == 0 ? 1 + static_cast<int>(rng() % 2) : 0;
  const int all = n + deleted;
  static const char* const kSubjects[] = {"hello", "Hello", "weather", "a b  c", "", "Jam bases"};
  static const char* const kPrefixes[] = {"", "", "Re: ", "RE^2: ", "Re[3]:", " re:Re: ", "Re "};

  // The MSGID of every message, live or deleted, first, so that an answer
  // can name a later message too; ids[m] in number order.
  std::vector<Id> ids;
  std::vector<bool> has_id;
  for (int m = 0; m < all; ++m) {
    Id id{static_cast<int>(rng() % 3), static_cast<uint32_t>(1 + rng() % 50), static_cast<uint32_t>(m + 1) * 0x101u};
    if (m > 0 && rng() % 10 == 0) {
      const size_t j = rng() % m;
      if (has_id[j]) id = ids[j];
    }
    ids.push_back(id);
    has_id.push_back(rng() % 8 != 0);
  }
  std::vector<Id> missing;
  for (int m = 0; m < 3; ++m) missing.push_back(Id{static_cast<int>(rng() % 3), 9000u + m, 0x80000000u + m});

  static const uint32_t kBaseNumbers[] = {1, 1, 1, 17, 1000, 0xFFFFFF00u};
  t.jam.base_number = kBaseNumbers[rng() % 6];
  t.jam.mod_counter = rng() % 5 == 0 ? 0xFFFFFFFFu : rng() % 100;
  int m = 0;
  for (int k = 0; k < n; ++k) {
    for (int d = 0; d <= deleted_before[k]; ++d, ++m) {
      const bool live = d == deleted_before[k];
      const uint32_t number = t.jam.base_number + static_cast<uint32_t>(m);
      Draft draft;
      if (has_id[m]) draft.msgid = ids[m].Text(&rng);
      const unsigned pick = rng() % 4;
      if (pick == 1 || pick == 2) {
        // Mostly an answer to an earlier message; now and then to any
        // message, itself included (self-answers, rings).
        const bool any = rng() % 6 == 0;
        const size_t j = any ? rng() % all : (m > 0 ? rng() % m : 0);
        if ((any || m > 0) && has_id[j]) draft.reply = ids[j].Text(&rng);
      } else if (pick == 3) {
        draft.reply = missing[rng() % missing.size()].Text(&rng);
      }
      // Values end where the data ends, or carry a blank or a CR behind.
      static const char* const kEnds[] = {"", "", " ", "\r"};
      const char* end = kEnds[rng() % 4];
      if (!draft.msgid.empty()) draft.msgid += end;
      if (!draft.reply.empty()) draft.reply += end;
      draft.msgid_as_kludge = rng() % 8 == 0;
      draft.reply_as_kludge = rng() % 8 == 0;
      if (!draft.msgid.empty() && rng() % 12 == 0) draft.second_msgid = ids[rng() % all].Text(&rng) + "x";
      if (draft.reply.empty()) draft.empty_reply = rng() % 8 == 0;
      if (rng() % 12 == 0) draft = Draft();  // no ids at all
      draft.subject = std::string(kPrefixes[rng() % 7]) + kSubjects[rng() % 6];
      if (rng() % 6 == 0) draft.subject += " and a long tail that runs well past the seventy-two bytes";
      draft.has_subject = rng() % 10 != 0;
      if (!draft.has_subject) draft.subject.clear();

      JamTestMessage jm;
      TestMessage sm;
      Write(draft, number, &rng, &jm, &sm);
      // Stale link words: nothing, numbers of the area, or any value.
      if (rng() % 2 == 0) {
        jm.reply_to = rng() % 2 ? t.jam.base_number + rng() % all : rng();
        jm.reply_1st = rng() % 3 == 0 ? rng() % 2000 : 0;
        jm.reply_next = rng() % 3 == 0 ? t.jam.base_number + rng() % all : 0;
      }
      if (!live) {
        jm.deleted = rng() % 2 ? JamDeletion::kIndex : JamDeletion::kAttribute;
      } else {
        t.numbers.push_back(number);
        t.jam_message.push_back(t.jam.messages.size());
        if (rng() % 2 == 0) {
          sm.replyto = rng();
          for (uint32_t& r : sm.replies) r = rng() % 3 == 0 ? rng() % 2000 : 0;
        }
        t.squish.messages.push_back(sm);
      }
      t.jam.messages.push_back(jm);
    }
  }
  for (size_t k = 0; k < t.jam.messages.size(); ++k) t.jam.header_order.push_back(k);
  if (rng() % 2 == 0) std::shuffle(t.jam.header_order.begin(), t.jam.header_order.end(), rng);
  for (size_t k = 0; k < t.squish.messages.size(); ++k) {
    t.squish.frame_order.push_back(k);
    t.squish.index_order.push_back(k);
  }
  std::shuffle(t.squish.frame_order.begin(), t.squish.frame_order.end(), rng);
  return t;
}

bool LinkJamInMemory(int32_t link_type, const std::string& index_path, uint64_t text_size, std::string* jhr,
                     int32_t* changed, int32_t* total) {
  FileHandle index_file;
  JamRunFiles files;
  files.index_path = index_path.c_str();
  files.index_file = &index_file;
  files.text_size = text_size;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = reinterpret_cast<uint8_t*>(&(*jhr)[0]);
  run.view.length = jhr->size();
  *changed = -1;
  *total = -1;
  const bool ok = LinkMappedJamBase(link_type, &run, files, changed, total);
  index_file.Close();
  ReleaseScratch();
  return ok;
}

bool LinkSquishInMemory(int32_t link_type, const std::string& index_path, std::string* sqd, int32_t* changed) {
  FileHandle index_file;
  LinkRun run;
  run.area_tag = kAreaTag;
  run.view.data = reinterpret_cast<uint8_t*>(&(*sqd)[0]);
  run.view.length = sqd->size();
  int32_t total = -1;
  *changed = -1;
  const bool ok = LinkMappedBase(link_type, &run, index_path.c_str(), &index_file, changed, &total);
  ReleaseScratch();
  return ok;
}

// The Jam words the rule gives for the Squish words of the same messages.
std::map<uint32_t, JamLinks> MapSquishWords(int32_t link_type, const std::map<uint32_t, HeaderLinks>& squish) {
  std::map<uint32_t, JamLinks> want;
  if (link_type != kLinkTimEd) {
    for (const auto& [number, l] : squish) want[number] = JamLinks{l.replyto, l.replies[0], 0};
    return want;
  }
  // Answers ascending: std::map walks the numbers in order.
  std::map<uint32_t, std::vector<uint32_t>> answers;
  for (const auto& [number, l] : squish) {
    if (l.replyto != 0) answers[l.replyto].push_back(number);
  }
  for (const auto& [number, l] : squish) {
    JamLinks w;
    w.reply_to = l.replyto;
    const auto own = answers.find(number);
    if (own != answers.end()) w.reply_1st = own->second.front();
    if (l.replyto != 0) {
      const std::vector<uint32_t>& siblings = answers[l.replyto];
      const auto at = std::find(siblings.begin(), siblings.end(), number);
      if (at + 1 != siblings.end()) w.reply_next = *(at + 1);
    }
    want[number] = w;
  }
  return want;
}

class JamLinkPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    gRunOptions.quiet = true;
    DefaultLinkType = kLinkReply;
    BuildKludgeTable();
    InitSubjectKeys(0, false);
    dir_ = MakeTempFolder("tervolan-jam-property-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ReleaseScratch();
    InitSubjectKeys(0, false);
    gRunOptions = RunOptions();
    DefaultLinkType = kLinkReply;
    for (const char* name : {"/P.SQI", "/A.jhr", "/A.jdx", "/A.jdt"}) std::remove((dir_ + name).c_str());
    std::remove(dir_.c_str());
  }

  void CheckTwin(uint32_t seed, int32_t link_type, bool through_files);

  std::string dir_;
};

void JamLinkPropertiesTest::CheckTwin(uint32_t seed, int32_t link_type, bool through_files) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", link type " + std::to_string(link_type));
  const Twin t = MakeTwin(seed);
  const size_t n = t.numbers.size();

  // The Squish base, linked.
  const BuiltBase squish = BuildBase(t.squish);
  const std::string sqi_path = dir_ + "/P.SQI";
  ASSERT_TRUE(WriteFileBytes(sqi_path, squish.sqi));
  std::string sqd = squish.sqd;
  int32_t squish_changed = -1;
  ASSERT_TRUE(LinkSquishInMemory(link_type, sqi_path, &sqd, &squish_changed));
  std::map<uint32_t, HeaderLinks> squish_words;
  for (size_t k = 0; k < n; ++k) squish_words[t.numbers[k]] = ReadLinks(sqd, squish.header_offset[k]);

  // The Jam base, linked.
  const BuiltJamBase jam = BuildJamBase(t.jam);
  const std::string stem = dir_ + "/A";
  ASSERT_TRUE(WriteJamBase(stem, jam));
  std::string jhr = jam.jhr;
  int32_t changed = -1, total = -1;
  ASSERT_TRUE(LinkJamInMemory(link_type, stem + ".jdx", jam.jdt.size(), &jhr, &changed, &total));
  ASSERT_EQ(total, static_cast<int32_t>(n));
  ASSERT_EQ(jhr.size(), jam.jhr.size());

  // The words are the Squish words mapped by the rule.
  const std::map<uint32_t, JamLinks> want = MapSquishWords(link_type, squish_words);
  for (size_t k = 0; k < n; ++k) {
    const JamLinks got = ReadJamLinks(jhr, jam.header_offset[t.jam_message[k]]);
    const JamLinks& w = want.at(t.numbers[k]);
    ASSERT_TRUE(got == w) << "message " << t.numbers[k] << ": Jam " << got.reply_to << "/" << got.reply_1st << "/"
                          << got.reply_next << ", by the Squish words " << w.reply_to << "/" << w.reply_1st << "/"
                          << w.reply_next;
  }

  // Only the link words of live headers differ, and ModCounter.
  std::vector<bool> link_byte(jhr.size(), false);
  int32_t differing = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint64_t words = jam.header_offset[t.jam_message[k]] + kJamReplyToOffset;
    for (uint64_t b = 0; b < 12; ++b) link_byte[words + b] = true;
    if (jhr.compare(words, 12, jam.jhr, words, 12) != 0) ++differing;
  }
  for (uint64_t b = 0; b < 4; ++b) link_byte[kJamModCounterOffset + b] = true;
  for (size_t b = 0; b < jhr.size(); ++b) {
    if (jhr[b] != jam.jhr[b]) {
      ASSERT_TRUE(link_byte[b]) << "byte " << b << " of the header file changed";
    }
  }
  ASSERT_EQ(changed, differing);
  const uint32_t counter_before = Load32LE(reinterpret_cast<const uint8_t*>(jam.jhr.data()) + kJamModCounterOffset);
  const uint32_t counter_after = Load32LE(reinterpret_cast<const uint8_t*>(jhr.data()) + kJamModCounterOffset);
  ASSERT_EQ(counter_after, changed > 0 ? counter_before + 1u : counter_before);

  // A second run finds nothing to do.
  std::string again = jhr;
  int32_t changed_again = -1, total_again = -1;
  ASSERT_TRUE(LinkJamInMemory(link_type, stem + ".jdx", jam.jdt.size(), &again, &changed_again, &total_again));
  ASSERT_EQ(changed_again, 0);
  ASSERT_TRUE(again == jhr);

  if (!through_files) return;
  // The area processing over the files: the same header file, the index
  // and the text file as they were.
  AreaEntry* entry = NewAreaEntry(kAreaTag, stem.c_str(), link_type);
  ASSERT_NE(entry, nullptr);
  const AreaOutcome outcome = ProcessArea(entry, nullptr, true);
  FreeAreaEntry(entry);
  ReleaseScratch();
  ASSERT_EQ(outcome, changed > 0 ? AreaOutcome::kRelinked : AreaOutcome::kUnchanged);
  ASSERT_TRUE(ReadFileBytes(stem + ".jhr") == jhr);
  ASSERT_TRUE(ReadFileBytes(stem + ".jdx") == jam.jdx);
  ASSERT_TRUE(ReadFileBytes(stem + ".jdt") == jam.jdt);
}

TEST_F(JamLinkPropertiesTest, SameRelationAsSquish) {
  static const int32_t kTypes[] = {kLinkTimEd, kLinkFlat, kLinkReply, kLinkSubj};
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    const int32_t type = kTypes[seed % 4];
    if (type == kLinkSubj) InitSubjectKeys(static_cast<int32_t>(seed / 4 % 80), seed / 4 % 3 == 0);
    CheckTwin(seed, type, seed % 16 == 0);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
