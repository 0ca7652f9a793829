#include "link/subject_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "common/memory.h"
#include "base/squish_layout.h"
#include "link/subject_key.h"
#include "log/log.h"
#include "platform/output_style.h"
#include "subject_test_util.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

using subject_test::LinkFiles;
using subject_test::LinkOutcome;

struct Msg {
  uint32_t umsgid;
  std::string subject;
};

// Expected replyto and replies[0] of one message.
struct Links {
  uint32_t replyto;
  uint32_t first_reply;
};

class SubjectLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    ReleaseScratch();
    InitSubjectKeys(0, false);
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.File("AREA");
    const std::string log = dir_.File("run.log");
    std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
  }
  void TearDown() override {
    SetAllocationSizeLimit(0);
    InitSubjectKeys(0, false);
    ResetLogState();
  }

  static TestBase Base(const std::vector<Msg>& messages) {
    TestBase base;
    for (const Msg& m : messages) {
      TestMessage t;
      t.umsgid = m.umsgid;
      t.subject = m.subject;
      t.text = "text of " + std::to_string(m.umsgid) + "\r";
      base.messages.push_back(t);
    }
    return base;
  }

  void Write(const BuiltBase& built) { ASSERT_TRUE(WriteBase(path_, built)); }

  LinkOutcome Link() { return LinkFiles(path_, "AREA.TAG"); }

  std::string Data() const { return ReadFileBytes(path_ + ".SQD"); }
  std::string Log() const { return ReadFileBytes(dir_.File("run.log")); }

  // Checks replyto and replies[0] of every message of built against want
  // (by umsgid), and that no other byte of the data file changed.
  void CheckResult(const TestBase& base, const BuiltBase& built, const std::map<uint32_t, Links>& want) {
    const std::string after = Data();
    ASSERT_EQ(after.size(), built.sqd.size());
    std::string masked_before = built.sqd;
    std::string masked_after = after;
    for (size_t i = 0; i < base.messages.size(); ++i) {
      const uint32_t umsgid = base.messages[i].umsgid;
      const HeaderLinks got = ReadLinks(after, built.header_offset[i]);
      auto it = want.find(umsgid);
      ASSERT_NE(it, want.end()) << "umsgid " << umsgid;
      EXPECT_EQ(got.replyto, it->second.replyto) << "replyto of umsgid " << umsgid;
      EXPECT_EQ(got.replies[0], it->second.first_reply) << "replies[0] of umsgid " << umsgid;
      masked_before.replace(built.header_offset[i] + kReplyToOffset, 8, 8, '\0');
      masked_after.replace(built.header_offset[i] + kReplyToOffset, 8, 8, '\0');
    }
    EXPECT_TRUE(masked_before == masked_after) << "bytes other than replyto and replies[0] changed";
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(SubjectLinkTest, EmptyBaseNeedsNoIndex) {
  BuiltBase built = BuildBase(TestBase());
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", built.sqd));  // no .SQI at all
  const LinkOutcome out = Link();
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(out.total, 0);
  EXPECT_TRUE(Data() == built.sqd);
  EXPECT_EQ(Log(), "");
}

TEST_F(SubjectLinkTest, NegativeMessageCountIsEmpty) {
  BuiltBase built = BuildBase(Base({{1, "a"}}));
  Store32LE(reinterpret_cast<uint8_t*>(&built.sqd[0]) + kBaseMessageCountOffset, 0xFFFFFFFFu);
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", built.sqd));
  const LinkOutcome out = Link();
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(out.total, -1);
  EXPECT_TRUE(Data() == built.sqd);
}

// The chains of the examples, in several file and index orders: the result
// depends on umsgids and keys only.
TEST_F(SubjectLinkTest, ChainsEqualKeysInUmsgidOrder) {
  struct Case {
    const char* name;
    std::vector<Msg> messages;
    std::map<uint32_t, Links> want;
  };
  const Case cases[] = {
      {"one message", {{4, "alone"}}, {{4, {0, 0}}}},
      {"hello 7 3 5", {{7, "hello"}, {3, "hello"}, {5, "hello"}}, {{3, {0, 5}}, {5, {3, 7}}, {7, {5, 0}}}},
      {"a b a", {{1, "a"}, {2, "b"}, {3, "a"}}, {{1, {0, 3}}, {2, {0, 0}}, {3, {1, 0}}}},
      {"prefix removed", {{5, "Re: hello"}, {3, "hello"}}, {{3, {0, 5}}, {5, {3, 0}}}},
      {"lengths differ", {{1, "abc"}, {2, "abcd"}, {3, "abc"}}, {{1, {0, 3}}, {2, {0, 0}}, {3, {1, 0}}}},
      {"case counts", {{1, "Hello"}, {2, "hello"}}, {{1, {0, 0}}, {2, {0, 0}}}},
      {"cut at the limit",
       {{10, "abcdefghijklmnoXYZ"}, {11, "Re: abcdefghijklmno"}, {12, "abcdefghijklmnop"}},
       {{10, {0, 11}}, {11, {10, 12}}, {12, {11, 0}}}},
      {"empty keys",
       {{8, ""}, {2, "Re:"}, {6, "    "}, {4, "x"}, {9, "Re^2: Re: "}},
       {{2, {0, 6}}, {6, {2, 8}}, {8, {6, 9}}, {9, {8, 0}}, {4, {0, 0}}}},
      {"two threads interleaved",
       {{1, "abc"}, {2, "Re: abd"}, {3, "Re: abc"}, {4, "abd"}, {5, "Re[2]: abc"}, {6, "zz"}},
       {{1, {0, 3}}, {3, {1, 5}}, {5, {3, 0}}, {2, {0, 4}}, {4, {2, 0}}, {6, {0, 0}}}},
      {"large umsgids",
       {{0xFFFFFFFEu, "k"}, {0x80000001u, "k"}, {0x7FFFFFFFu, "k"}},
       {{0x7FFFFFFFu, {0, 0x80000001u}}, {0x80000001u, {0x7FFFFFFFu, 0xFFFFFFFEu}}, {0xFFFFFFFEu, {0x80000001u, 0}}}},
  };
  for (const Case& c : cases) {
    const size_t n = c.messages.size();
    std::vector<size_t> identity(n);
    for (size_t i = 0; i < n; ++i) identity[i] = i;
    std::vector<size_t> reversed(identity.rbegin(), identity.rend());
    struct Orders {
      std::vector<size_t> frames;
      std::vector<size_t> index;
    };
    const Orders orders[] = {{identity, identity}, {reversed, identity}, {identity, reversed}, {reversed, reversed}};
    for (const Orders& o : orders) {
      SCOPED_TRACE(std::string(c.name) + (o.frames == identity ? " frames in order" : " frames reversed") +
                   (o.index == identity ? ", index in order" : ", index reversed"));
      TestBase base = Base(c.messages);
      base.frame_order = o.frames;
      base.index_order = o.index;
      const BuiltBase built = BuildBase(base);
      Write(built);
      const LinkOutcome out = Link();
      ASSERT_TRUE(out.ok);
      EXPECT_EQ(out.total, static_cast<int32_t>(n));
      int32_t nonzero = 0;
      for (const auto& w : c.want) nonzero += (w.second.replyto != 0 || w.second.first_reply != 0) ? 1 : 0;
      EXPECT_EQ(out.changed, nonzero);
      CheckResult(base, built, c.want);
      const LinkOutcome again = Link();
      EXPECT_TRUE(again.ok);
      EXPECT_EQ(again.changed, 0);
    }
  }
}

// Only the words that differ are written, a message counts once however
// many of its two words change, replies[1..8] keep every value (links of
// another link type) and the umsgid copy in the header is not read.
TEST_F(SubjectLinkTest, WritesOnlyChangedWordsAndCountsMessagesOnce) {
  TestBase base = Base({{1, "t"}, {2, "Re: t"}, {3, "Re: t"}, {4, "u"}, {5, "v"}, {6, "v"}});
  // 1: already right (0, 2).
  base.messages[0].replies[0] = 2;
  base.messages[0].replies[3] = 77;
  // 2: right replyto, wrong replies[0]; replies[1..8] full of old links.
  base.messages[1].replyto = 1;
  base.messages[1].replies[0] = 9;
  for (int k = 1; k < 9; ++k) base.messages[1].replies[k] = 100u + static_cast<uint32_t>(k);
  // 3: both words wrong.
  base.messages[2].replyto = 7;
  base.messages[2].replies[0] = 7;
  base.messages[2].replies[3] = 5;
  // 4: alone, holding links of an earlier run.
  base.messages[3].replyto = 3;
  base.messages[3].replies[0] = 5;
  // 5 and 6: already right.
  base.messages[4].replies[0] = 6;
  base.messages[5].replyto = 5;
  base.messages[5].replies[8] = 0xFFFFFFFFu;
  BuiltBase built = BuildBase(base);
  // The umsgid copies in the headers disagree with the index.
  for (uint64_t header : built.header_offset) built.sqd.replace(header + 214, 4, "\x63\x00\x00\x00", 4);
  Write(built);

  const LinkOutcome out = Link();
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.changed, 3);
  CheckResult(base, built, {{1, {0, 2}}, {2, {1, 3}}, {3, {2, 0}}, {4, {0, 0}}, {5, {0, 6}}, {6, {5, 0}}});
  const std::string after = Data();
  EXPECT_EQ(ReadLinks(after, built.header_offset[0]).replies[3], 77u);
  for (int k = 1; k < 9; ++k) EXPECT_EQ(ReadLinks(after, built.header_offset[1]).replies[k], 100u + k);
  EXPECT_EQ(ReadLinks(after, built.header_offset[2]).replies[3], 5u);
  EXPECT_EQ(ReadLinks(after, built.header_offset[5]).replies[8], 0xFFFFFFFFu);

  const LinkOutcome again = Link();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.changed, 0);
  EXPECT_TRUE(Data() == after);
}

// The key settings of the run decide which subjects share a thread.
TEST_F(SubjectLinkTest, KeySettingsDecideTheThreads) {
  const std::vector<Msg> messages = {{1, "abcdefghijklmnop-one"}, {2, "Re: abcdefghijklmnop-two"},
                                     {3, "H\xE0: \xE1" "at \xE1" "at"}, {4, "\xE1" "at cat"}};
  const TestBase base = Base(messages);
  const BuiltBase built = BuildBase(base);
  struct Case {
    int32_t length;
    bool fold;
    std::map<uint32_t, Links> want;
  };
  const Case cases[] = {
      {0, false, {{1, {0, 2}}, {2, {1, 0}}, {3, {0, 0}}, {4, {0, 0}}}},
      {40, false, {{1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}, {4, {0, 0}}}},
      {0, true, {{1, {0, 2}}, {2, {1, 0}}, {3, {0, 4}}, {4, {3, 0}}}},
      {5, false, {{1, {0, 2}}, {2, {1, 0}}, {3, {0, 0}}, {4, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + (c.fold ? " -p" : ""));
    InitSubjectKeys(c.length, c.fold);
    Write(built);
    const LinkOutcome out = Link();
    ASSERT_TRUE(out.ok);
    CheckResult(base, built, c.want);
  }
}

// Subjects that fill their field without 0x00, the last header ending the
// data file: the key stops at the field's end.
TEST_F(SubjectLinkTest, FullSubjectFieldsWithoutZero) {
  const std::string full(72, 'x');
  TestBase base = Base({{1, full}, {2, "Re: " + full.substr(0, 68)}});
  BuiltBase built = BuildBase(base);
  built.sqd.resize(built.header_offset[1] + kMessageHeaderSize);  // no control, no text
  Store32LE(reinterpret_cast<uint8_t*>(&built.sqd[0]) + built.frame_offset[1] + kFrameControlLengthOffset, 0);
  Write(built);
  InitSubjectKeys(72, false);
  const LinkOutcome out = Link();
  ASSERT_TRUE(out.ok);
  CheckResult(base, built, {{1, {0, 0}}, {2, {0, 0}}});
  InitSubjectKeys(68, false);
  ASSERT_TRUE(Link().ok);
  CheckResult(base, built, {{1, {0, 2}}, {2, {1, 0}}});
}

// Many messages in shuffled file and index order, more than the 500 that
// every reservation covers, then a small area in the same grown block:
// links agree with chains built here from the keys.
TEST_F(SubjectLinkTest, ManyMessagesInShuffledOrder) {
  std::mt19937 rng(12345);
  const char* const topics[] = {"alpha", "beta", "gamma", "delta", "", "Re:", "alpha beta", "ALPHA"};
  const char* const prefixes[] = {"", "Re: ", "RE:", "Re^2: ", "Re[4]: ", "  re: Re: "};
  for (size_t n : {1500u, 700u, 3u}) {
    SCOPED_TRACE("messages: " + std::to_string(n));
    std::vector<Msg> messages;
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(static_cast<uint32_t>(i * 3 + 1));
    std::shuffle(ids.begin(), ids.end(), rng);
    std::map<std::string, std::vector<uint32_t>> threads;
    for (size_t i = 0; i < n; ++i) {
      const std::string topic = topics[rng() % 8];
      messages.push_back({ids[i], std::string(prefixes[rng() % 6]) + topic});
      const std::string key = topic == "Re:" ? "" : topic;
      threads[key].push_back(ids[i]);
    }
    std::map<uint32_t, Links> want;
    for (auto& thread : threads) {
      std::sort(thread.second.begin(), thread.second.end());
      const std::vector<uint32_t>& t = thread.second;
      for (size_t k = 0; k < t.size(); ++k) want[t[k]] = {k > 0 ? t[k - 1] : 0, k + 1 < t.size() ? t[k + 1] : 0};
    }
    TestBase base = Base(messages);
    for (size_t i = 0; i < n; ++i) {
      base.frame_order.push_back(i);
      base.index_order.push_back(i);
    }
    std::shuffle(base.frame_order.begin(), base.frame_order.end(), rng);
    std::shuffle(base.index_order.begin(), base.index_order.end(), rng);
    const BuiltBase built = BuildBase(base);
    Write(built);
    const LinkOutcome out = Link();
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.total, static_cast<int32_t>(n));
    CheckResult(base, built, want);
    EXPECT_EQ(Link().changed, 0);

    // Spoil the words of every seventh message: exactly those are rewritten.
    std::string linked = Data();
    int32_t spoiled = 0;
    for (size_t i = 0; i < n; i += 7) {
      uint8_t* header = reinterpret_cast<uint8_t*>(&linked[0]) + built.header_offset[i];
      Store32LE(header + (i % 2 ? kReplyToOffset : kRepliesOffset), 0xDEADBEEFu);
      ++spoiled;
    }
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", linked));
    const LinkOutcome repair = Link();
    ASSERT_TRUE(repair.ok);
    EXPECT_EQ(repair.changed, spoiled);
    CheckResult(base, built, want);
  }
  EXPECT_EQ(ScratchCapacity(), 1500u * SubjectBytesPerMessage());
}

// A bad frame anywhere stops the run before anything is written, even when
// frames in front of it would change.
TEST_F(SubjectLinkTest, BadFrameStopsBeforeAnyWrite) {
  TestBase base = Base({{1, "a"}, {2, "a"}, {3, "a"}, {4, "a"}});
  base.frame_order = {2, 0, 3, 1};
  BuiltBase built = BuildBase(base);
  built.sqd[built.frame_offset[3]] = 0x54;  // the third frame in the file
  Write(built);
  LogLevel = 9;
  const LinkOutcome out = Link();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_TRUE(Data() == built.sqd);
  char detail[64];
  std::snprintf(detail, sizeof detail, "4 at offset 0x%08X", static_cast<unsigned>(built.frame_offset[3]));
  const std::string log = Log();
  const size_t damaged = log.find(std::string("! Message base of AREA.TAG is damaged") + kTextLineEnd);
  const size_t bad = log.find("! Bad frame for message with umsgid=" + std::string(detail) + kTextLineEnd);
  EXPECT_NE(damaged, std::string::npos) << log;
  EXPECT_NE(bad, std::string::npos) << log;
  EXPECT_LT(damaged, bad);
}

// A frame offset past the end of the data file is a reading fault.
TEST_F(SubjectLinkTest, FrameBeyondTheFileIsAReadingFault) {
  TestBase base = Base({{1, "a"}, {2, "a"}});
  BuiltBase built = BuildBase(base);
  Store32LE(reinterpret_cast<uint8_t*>(&built.sqi[0]) + 12 + kIndexFrameOffsetOffset,
            static_cast<uint32_t>(built.sqd.size() + 16));
  Write(built);
  const LinkOutcome out = Link();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(Data() == built.sqd);
  EXPECT_NE(Log().find(std::string("! Error reading AREA.TAG. Area is possibly damaged") + kTextLineEnd), std::string::npos) << Log();
}

// The work area a message takes follows the key limit: 48 bytes, then the
// key's length byte and bytes rounded up to a multiple of four.
TEST_F(SubjectLinkTest, WorkAreaPerMessageFollowsTheKeyLimit) {
  struct Case {
    int32_t requested;
    uint32_t bytes;
  };
  const Case cases[] = {
      {0, 64},  {-1, 64}, {-1000, 64}, {1, 52},   {2, 52},   {3, 52},    {4, 56},    {5, 56},
      {6, 56},  {15, 64}, {16, 68},    {40, 92},  {71, 120}, {72, 124},  {73, 124},  {2147483647, 124},
  };
  for (const Case& c : cases) {
    InitSubjectKeys(c.requested, false);
    EXPECT_EQ(SubjectBytesPerMessage(), c.bytes) << "requested " << c.requested;
  }
  InitSubjectKeys(0, false);
}

// The work area is reserved for at least 500 messages of the linker's size;
// when that cannot be had the area fails with the shortage report and
// nothing is written.
TEST_F(SubjectLinkTest, WorkAreaShortageIsReported) {
  BuiltBase built = BuildBase(Base({{1, "a"}, {2, "a"}}));
  Write(built);
  SetAllocationSizeLimit(500u * SubjectBytesPerMessage() - 1u);
  const LinkOutcome out = Link();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(out.total, 2);
  EXPECT_TRUE(Data() == built.sqd);
  EXPECT_NE(Log().find(std::string("! Not enough memory") + kTextLineEnd), std::string::npos) << Log();
  SetAllocationSizeLimit(500u * SubjectBytesPerMessage());
  EXPECT_TRUE(Link().ok);
  EXPECT_EQ(ScratchCapacity(), 500u * SubjectBytesPerMessage());
}

TEST_F(SubjectLinkTest, ShortIndexIsReported) {
  BuiltBase built = BuildBase(Base({{1, "a"}, {2, "a"}}));
  built.sqi.resize(23);
  Write(built);
  const LinkOutcome out = Link();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.total, 2);
  EXPECT_TRUE(Data() == built.sqd);
  EXPECT_NE(Log().find("! Error reading index file " + path_ + ".SQI" + kTextLineEnd), std::string::npos) << Log();
}

}  // namespace
