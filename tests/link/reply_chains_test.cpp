#include "link/reply_chains.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/squish_layout.h"
#include "link/kludge_scanner.h"
#include "link/reply_test_util.h"
#include "support/squish_writer.h"

namespace {

using reply_test::LinkFiles;
using reply_test::LinkOutcome;
using reply_test::ScratchDir;

constexpr int32_t kTimEd = 1;
constexpr int32_t kFlat = 2;
constexpr int32_t kReply = 3;

// A message as the examples write it: umsgid, MSGID value, REPLY value
// (empty for a missing line). A value v becomes the plain id "1:1/v 1".
struct Msg {
  uint32_t umsgid;
  std::string msgid;
  std::string reply;
};

std::string IdLine(const char* kind, const std::string& value) {
  return std::string("\x01") + kind + ": 1:1/" + value + " 1";
}

TestMessage Message(const Msg& m) {
  TestMessage t;
  t.umsgid = m.umsgid;
  if (!m.msgid.empty()) t.control += IdLine("MSGID", m.msgid);
  if (!m.reply.empty()) t.control += IdLine("REPLY", m.reply);
  t.control += "\x01PID: test 1";
  t.subject = "subject " + std::to_string(m.umsgid);
  t.text = "Hello.\r";
  return t;
}

TestBase MakeBase(const std::vector<Msg>& msgs) {
  TestBase base;
  for (const Msg& m : msgs) base.messages.push_back(Message(m));
  return base;
}

// Expected link words: umsgid -> {replyto, replies...}; messages not named
// expect all ten words 0.
using Links = std::map<uint32_t, std::vector<uint32_t>>;

class ReplyChainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.CatchReports();
    BuildKludgeTable();
    path_ = dir_.path() + "/AREA";
  }
  void TearDown() override { ResetLogState(); }

  void Write(const TestBase& base) {
    base_ = base;
    built_ = BuildBase(base);
    ASSERT_TRUE(WriteBase(path_, built_));
  }
  LinkOutcome Link(int32_t type, const char* tag = "AREA") { return LinkFiles(path_, type, tag); }
  std::string Data() const { return ReadFileBytes(path_ + ".SQD"); }

  void ExpectLinks(const Links& expected) {
    const std::string sqd = Data();
    for (size_t i = 0; i < base_.messages.size(); ++i) {
      const uint32_t umsgid = base_.messages[i].umsgid;
      const HeaderLinks got = ReadLinks(sqd, built_.header_offset[i]);
      std::vector<uint32_t> want(10, 0);
      auto it = expected.find(umsgid);
      if (it != expected.end()) {
        for (size_t k = 0; k < it->second.size(); ++k) want[k] = it->second[k];
      }
      std::vector<uint32_t> have = {got.replyto};
      have.insert(have.end(), got.replies, got.replies + 9);
      EXPECT_EQ(have, want) << "message " << umsgid;
    }
  }

  // Links, checks the words and the count, then links again: nothing more.
  void LinkAndExpect(int32_t type, const Links& expected, int32_t changed) {
    SCOPED_TRACE("link type " + std::to_string(type));
    LinkOutcome out = Link(type);
    ASSERT_TRUE(out.ok) << dir_.Log();
    EXPECT_EQ(out.changed, changed);
    EXPECT_EQ(out.total, static_cast<int32_t>(base_.messages.size()));
    ExpectLinks(expected);
    const std::string before = Data();
    out = Link(type);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.changed, 0) << "a second run changed something";
    EXPECT_EQ(Data(), before);
  }

  // Fresh unlinked base, then LinkAndExpect.
  void Check(const std::vector<Msg>& msgs, int32_t type, const Links& expected, int32_t changed) {
    Write(MakeBase(msgs));
    LinkAndExpect(type, expected, changed);
  }

  ScratchDir dir_;
  std::string path_;
  TestBase base_;
  BuiltBase built_;
};

// The chain a, b, c...: first 0/b, then a/c, ..., last (prev)/0.
void AddChain(Links* links, const std::vector<uint32_t>& chain) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t prev = i == 0 ? 0 : chain[i - 1];
    const uint32_t next = i + 1 == chain.size() ? 0 : chain[i + 1];
    (*links)[chain[i]] = {prev, next};
  }
}

const std::vector<Msg> kFirstExample = {
    {1, "a", ""}, {2, "b", "a"}, {3, "c", "a"}, {4, "d", "b"}, {5, "e", "x"}, {6, "f", "x"}, {7, "", ""},
};

TEST_F(ReplyChainsTest, FirstExampleTimEd) {
  Check(kFirstExample, kTimEd, {{1, {0, 2, 3}}, {2, {1, 4}}, {3, {1}}, {4, {2}}}, 4);
}

TEST_F(ReplyChainsTest, FirstExampleFlat) {
  Links links;
  AddChain(&links, {1, 2, 4, 3});
  Check(kFirstExample, kFlat, links, 4);
}

TEST_F(ReplyChainsTest, FirstExampleReplyChainsAnswersToAMissingMessage) {
  Links links;
  AddChain(&links, {1, 2, 4, 3});
  AddChain(&links, {5, 6});
  Check(kFirstExample, kReply, links, 6);
}

TEST_F(ReplyChainsTest, AnyLinkTypeValueOtherThanOneAndTwoIsReply) {
  Links links;
  AddChain(&links, {1, 2, 4, 3});
  AddChain(&links, {5, 6});
  Check(kFirstExample, 0, links, 6);
}

TEST_F(ReplyChainsTest, SwitchingFromTimEdToFlatRewritesThreeMessages) {
  Write(MakeBase(kFirstExample));
  ASSERT_TRUE(Link(kTimEd).ok);
  Links links;
  AddChain(&links, {1, 2, 4, 3});
  // 1 loses replies[1] = 3; 3 gets 4 as replyto; 4 gets 3 as replies[0].
  LinkAndExpect(kFlat, links, 3);
}

TEST_F(ReplyChainsTest, OrderInIndexAndFileDoesNotMatter) {
  const std::vector<Msg> msgs = {{1, "a", ""}, {2, "b", "a"}, {3, "c", "b"}, {4, "d", "a"}, {5, "e", "c"}};
  const std::vector<std::vector<size_t>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
  for (const auto& frame_order : orders) {
    for (const auto& index_order : orders) {
      TestBase base = MakeBase(msgs);
      base.frame_order = frame_order;
      base.index_order = index_order;
      Write(base);
      LinkAndExpect(kTimEd, {{1, {0, 2, 4}}, {2, {1, 3}}, {3, {2, 5}}, {4, {1}}, {5, {3}}}, 5);
      Write(base);
      Links chain;
      AddChain(&chain, {1, 2, 3, 5, 4});
      LinkAndExpect(kReply, chain, 5);
    }
  }
}

TEST_F(ReplyChainsTest, AnswersAreOrderedByUmsgidEvenBelowTheirParent) {
  const std::vector<Msg> msgs = {{1, "", "a"}, {5, "a", ""}, {7, "", "a"}};
  Check(msgs, kTimEd, {{5, {0, 1, 7}}, {1, {5}}, {7, {5}}}, 3);
  Links chain;
  AddChain(&chain, {5, 1, 7});
  Check(msgs, kFlat, chain, 3);
}

TEST_F(ReplyChainsTest, TimEdListsNineAnswersAndEveryAnswerNamesItsParent) {
  std::vector<Msg> msgs = {{1, "a", ""}};
  Links links = {{1, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (uint32_t u = 2; u <= 13; ++u) {
    msgs.push_back({u, "m" + std::to_string(u), "a"});
    links[u] = {1};
  }
  Check(msgs, kTimEd, links, 13);
}

TEST_F(ReplyChainsTest, DuplicateMsgidAnswersGoToTheLowestUmsgid) {
  const std::vector<Msg> msgs = {{1, "a", ""}, {2, "a", ""}, {3, "c", "a"}};
  Check(msgs, kTimEd, {{1, {0, 3}}, {3, {1}}}, 2);
  Check(msgs, kFlat, {{1, {0, 3}}, {3, {1}}}, 2);
  Check(msgs, kReply, {{1, {0, 3}}, {3, {1}}}, 2);
}

TEST_F(ReplyChainsTest, ReplyJoinsAnswersToOneMissingMessageFlatKeepsThemApart) {
  const std::vector<Msg> msgs = {{1, "a", "x"}, {2, "b", "x"}, {3, "c", "b"}, {4, "d", "a"}, {5, "e", "x"}};
  Links reply;
  AddChain(&reply, {1, 4, 2, 3, 5});
  Check(msgs, kReply, reply, 5);
  Links flat;
  AddChain(&flat, {1, 4});
  AddChain(&flat, {2, 3});
  Check(msgs, kFlat, flat, 4);
  // TimEd: answers to a missing message name nothing.
  Check(msgs, kTimEd, {{1, {0, 4}}, {2, {0, 3}}, {3, {2}}, {4, {1}}}, 4);
}

TEST_F(ReplyChainsTest, ValuesMatchWhenTheirKeysMatch) {
  TestBase base;
  const char* pairs[][2] = {
      {"\x01MSGID: 1:2/3 00000010", "\x01REPLY: 1:2/3 10"},
      {"\x01MSGID: 5:5/5", "\x01REPLY: 5:5/5"},
      {"\x01MSGID: 6:6/6\r", "\x01REPLY: 6:6/6 0"},
      {"\x01MSGID: <abc@x.y>", "\x01REPLY: <abc@x.y> 99"},
      // Not linked: the serial differs, or the domain, or the local part.
      {"\x01MSGID: 7:7/7 1", "\x01REPLY: 7:7/7 2"},
      {"\x01MSGID: <q@x.y>", "\x01REPLY: <q@x.z>"},
      {"\x01MSGID: <q1@x.y>", "\x01REPLY: <q2@x.y>"},
  };
  uint32_t u = 1;
  for (const auto& p : pairs) {
    TestMessage parent;
    parent.umsgid = u++;
    parent.control = p[0];
    TestMessage answer;
    answer.umsgid = u++;
    answer.control = p[1];
    base.messages.push_back(parent);
    base.messages.push_back(answer);
  }
  Write(base);
  Links links;
  for (uint32_t parent = 1; parent <= 7; parent += 2) {
    links[parent] = {0, parent + 1};
    links[parent + 1] = {parent};
  }
  LinkAndExpect(kTimEd, links, 8);
}

TEST_F(ReplyChainsTest, EmptyKeysNeverLink) {
  TestBase base;
  for (uint32_t u = 1; u <= 4; ++u) {
    TestMessage m;
    m.umsgid = u;
    m.control = u % 2 ? std::string() : std::string("\x01PID: x");
    base.messages.push_back(m);
  }
  for (int32_t type : {kTimEd, kFlat, kReply}) {
    Write(base);
    LinkAndExpect(type, {}, 0);
  }
}

TEST_F(ReplyChainsTest, TimEdSelfAnswerAnswersNothing) {
  // 2 answers itself: it names nothing and is not its own answer; its
  // other answer 3 keeps it as parent.
  const std::vector<Msg> msgs = {{1, "b", ""}, {2, "a", "a"}, {3, "c", "a"}, {4, "d", "b"}};
  Check(msgs, kTimEd, {{1, {0, 4}}, {2, {0, 3}}, {3, {2}}, {4, {1}}}, 4);
}

TEST_F(ReplyChainsTest, TimEdMutualAnswersAreBrokenAtTheLowerUmsgid) {
  // 1 answers 2 and 2 answers 1; 3 answers 1 and 4 answers 2.
  const std::vector<Msg> msgs = {{1, "a", "b"}, {2, "b", "a"}, {3, "c", "a"}, {4, "d", "b"}};
  Check(msgs, kTimEd, {{1, {0, 2, 3}}, {2, {1, 4}}, {3, {1}}, {4, {2}}}, 4);
}

TEST_F(ReplyChainsTest, TimEdBrokenAnswerLeavesItsSlotToTheTenthAnswer) {
  // 20 and 1 answer each other, and 2 to 11 answer 20 as well: 1 is where
  // the cycle breaks, so 20 lists 2 to 10 and 11 names 20 unlisted.
  std::vector<Msg> msgs = {{1, "x", "a"}, {20, "a", "x"}};
  Links links = {{1, {0, 20}}, {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (uint32_t u = 2; u <= 11; ++u) {
    msgs.push_back({u, "m" + std::to_string(u), "a"});
    links[u] = {20};
  }
  Check(msgs, kTimEd, links, 12);
}

TEST_F(ReplyChainsTest, ReplyCyclesAreBrokenAtTheirLowestUmsgid) {
  // 1 answers 3, 3 answers 2, 2 answers 1; 4 and 6 hang below the ring.
  const std::vector<Msg> msgs = {{1, "a", "c"}, {2, "b", "a"}, {3, "c", "b"},
                                 {4, "d", "b"}, {5, "e", "d"}, {6, "f", "c"}};
  Links chain;
  AddChain(&chain, {1, 2, 3, 6, 4, 5});
  Check(msgs, kFlat, chain, 6);
  Check(msgs, kReply, chain, 6);
  // TimEd keeps the tree below the ring and breaks it at 1 too.
  Check(msgs, kTimEd, {{1, {0, 2}}, {2, {1, 3, 4}}, {3, {2, 6}}, {4, {2, 5}}, {5, {4}}, {6, {3}}}, 6);
}

TEST_F(ReplyChainsTest, SelfAnswerAndMutualAnswersInChains) {
  // 2 answers itself and has an answer 5; 3 and 4 answer each other, 6
  // answers 4; 1 is an ordinary thread with an answer 7.
  const std::vector<Msg> msgs = {{1, "a", ""}, {2, "b", "b"}, {3, "c", "d"}, {4, "d", "c"},
                                 {5, "e", "b"}, {6, "f", "d"}, {7, "g", "a"}};
  Links chain;
  AddChain(&chain, {1, 7});
  AddChain(&chain, {2, 5});
  AddChain(&chain, {3, 4, 6});
  for (int32_t type : {kFlat, kReply}) Check(msgs, type, chain, 7);
}

TEST_F(ReplyChainsTest, CycleThroughHeadlessGroupInReply) {
  // Answers to the missing x form a chain in Reply; a ring elsewhere does
  // not disturb it, and the ring's lowest member roots its own chain.
  const std::vector<Msg> msgs = {{10, "p", "x"}, {11, "q", "x"}, {3, "r", "s"}, {2, "s", "r"}, {12, "t", "r"}};
  Links chain;
  AddChain(&chain, {10, 11});
  AddChain(&chain, {2, 3, 12});
  Check(msgs, kReply, chain, 5);
}

TEST_F(ReplyChainsTest, OnlyChangedWordsAreWrittenAndCounted) {
  TestBase base = MakeBase(kFirstExample);
  // Message 1 already holds its TimEd words; message 2 needs only
  // replies[0]; message 4 holds garbage in replies[8]; message 7 holds
  // stale links.
  base.messages[0].replyto = 0;
  base.messages[0].replies[0] = 2;
  base.messages[0].replies[1] = 3;
  base.messages[1].replyto = 1;
  base.messages[3].replyto = 2;
  base.messages[3].replies[8] = 77;
  base.messages[6].replyto = 5;
  Write(base);
  const std::string before = Data();
  LinkOutcome out = Link(kTimEd);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.changed, 4);  // 2, 3, 4 and 7; not 1
  const std::string after = Data();
  ASSERT_EQ(after.size(), before.size());
  // Exactly these words differ: 2.replies[0], 3.replyto, 4.replies[8], 7.replyto.
  std::set<uint64_t> words = {built_.header_offset[1] + kRepliesOffset, built_.header_offset[2] + kReplyToOffset,
                              built_.header_offset[3] + kRepliesOffset + 32, built_.header_offset[6] + kReplyToOffset};
  for (size_t i = 0; i < before.size(); ++i) {
    bool in_word = false;
    for (uint64_t w : words) in_word = in_word || (i >= w && i < w + 4);
    if (!in_word) {
      ASSERT_EQ(before[i], after[i]) << "byte " << i << " changed";
    }
  }
  for (uint64_t w : words) EXPECT_NE(before.substr(w, 4), after.substr(w, 4)) << "word at " << w;
  ExpectLinks({{1, {0, 2, 3}}, {2, {1, 4}}, {3, {1}}, {4, {2}}});
}

TEST_F(ReplyChainsTest, FrameHeaderSizeAndFrameSlackAreHonoured) {
  TestBase base = MakeBase(kFirstExample);
  base.frame_header_size = 40;
  base.messages[2].frame_slack = 100;
  base.frame_order = {6, 5, 4, 3, 2, 1, 0};
  Write(base);
  Links links;
  AddChain(&links, {1, 2, 4, 3});
  AddChain(&links, {5, 6});
  LinkAndExpect(kReply, links, 6);
}

TEST_F(ReplyChainsTest, EmptyBaseReturnsAtOnceWithoutTheIndex) {
  Write(TestBase());
  ASSERT_EQ(unlink((path_ + ".SQI").c_str()), 0);
  LinkOutcome out = Link(kReply);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(out.total, 0);
  EXPECT_EQ(dir_.Log(), "");
}

TEST_F(ReplyChainsTest, BadFrameIsReportedAndNothingIsWritten) {
  TestBase base = MakeBase(kFirstExample);
  Write(base);
  std::string sqd = Data();
  // Damage the frame id of message 4 (the fourth frame in the file).
  sqd[built_.frame_offset[3]] = 'X';
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", sqd));
  LinkOutcome out = Link(kReply);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(Data(), sqd);
  const std::string log = dir_.Log();
  EXPECT_NE(log.find("! Message base of AREA is damaged"), std::string::npos) << log;
  char detail[80];
  std::snprintf(detail, sizeof detail, "! Bad frame for message with umsgid=4 at offset 0x%08X",
                static_cast<unsigned>(built_.frame_offset[3]));
  EXPECT_NE(log.find(detail), std::string::npos) << log;
}

TEST_F(ReplyChainsTest, AFrameInsideAnotherHeaderIsDamageEvenWhereItsLinkWordsFallOnSpareBytes) {
  // Message 3's frame starts at replies[0] of message 1, whose header holds
  // the frame id there; the inner frame's link words fall in message 1's
  // slack. Writing message 1 back would overwrite the inner frame's id, and
  // the inner frame's words would be message 1's: the base is damaged.
  TestBase base = MakeBase({{1, "a", ""}, {2, "b", "a"}, {3, "c", "a"}});
  base.messages[0].frame_slack = 300;
  Write(base);
  std::string sqd = Data();
  std::string sqi = ReadFileBytes(path_ + ".SQI");
  uint8_t* replies = reinterpret_cast<uint8_t*>(&sqd[built_.header_offset[0] + kRepliesOffset]);
  Store32LE(replies, kFrameId);
  for (int k = 1; k < 9; ++k) Store32LE(replies + 4 * k, 0);  // control_length 0 at slot 5
  const uint64_t inner = built_.header_offset[0] + kRepliesOffset;
  Store32LE(reinterpret_cast<uint8_t*>(&sqi[24]), static_cast<uint32_t>(inner));
  ASSERT_LE(inner + 28 + kRepliesOffset + 36, built_.frame_offset[1]);
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", sqd));
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQI", sqi));
  for (int32_t type : {kTimEd, kFlat, kReply}) {
    SCOPED_TRACE(type);
    const LinkOutcome out = Link(type);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.changed, 0);
    EXPECT_TRUE(Data() == sqd) << "the damaged base was written";
  }
  char detail[120];
  std::snprintf(detail, sizeof detail,
                "! Overlapping frames of messages with umsgid=1 at offset 0x%08X and 3 at offset 0x%08X",
                static_cast<unsigned>(built_.frame_offset[0]), static_cast<unsigned>(inner));
  EXPECT_NE(dir_.Log().find(detail), std::string::npos) << dir_.Log();
}

TEST_F(ReplyChainsTest, ShortIndexIsReported) {
  Write(MakeBase(kFirstExample));
  std::string sqi = ReadFileBytes(path_ + ".SQI");
  sqi.resize(sqi.size() - 1);
  ASSERT_TRUE(WriteFileBytes(path_ + ".SQI", sqi));
  const std::string before = Data();
  LinkOutcome out = Link(kTimEd);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(Data(), before);
  EXPECT_NE(dir_.Log().find("! Error reading index file " + path_ + ".SQI"), std::string::npos) << dir_.Log();
}

TEST_F(ReplyChainsTest, OffsetsOutsideTheFileAreReadFaults) {
  struct Damage {
    const char* what;
    void (*apply)(std::string* sqd, std::string* sqi, const BuiltBase& built);
  };
  const Damage damages[] = {
      {"frame offset past the end",
       [](std::string*, std::string* sqi, const BuiltBase&) { Store32LE(reinterpret_cast<uint8_t*>(&(*sqi)[24]), 0x7FFFFFF0u); }},
      {"negative frame offset",
       [](std::string*, std::string* sqi, const BuiltBase&) { Store32LE(reinterpret_cast<uint8_t*>(&(*sqi)[24]), 0x80000000u); }},
      {"control region past the end",
       [](std::string* sqd, std::string*, const BuiltBase& built) {
         Store32LE(reinterpret_cast<uint8_t*>(&(*sqd)[built.frame_offset[6] + 20]), 0xFFFFFF00u);
       }},
      {"header past the end",
       [](std::string* sqd, std::string* sqi, const BuiltBase&) {
         Store32LE(reinterpret_cast<uint8_t*>(&(*sqi)[24]), static_cast<uint32_t>(sqd->size() - 20));
         // A valid frame id there, so that only the header is out of bounds.
         Store32LE(reinterpret_cast<uint8_t*>(&(*sqd)[sqd->size() - 20]), kFrameId);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    dir_.CatchReports();
    Write(MakeBase(kFirstExample));
    std::string sqd = Data();
    std::string sqi = ReadFileBytes(path_ + ".SQI");
    d.apply(&sqd, &sqi, built_);
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", sqd));
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQI", sqi));
    LinkOutcome out = Link(kFlat);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(Data(), sqd);
    EXPECT_NE(dir_.Log().find("! Error reading AREA. Area is possibly damaged"), std::string::npos) << dir_.Log();
  }
}

TEST_F(ReplyChainsTest, TruncatedDataFileFailsAtEveryLengthWithoutWriting) {
  Write(MakeBase(kFirstExample));
  const std::string whole = Data();
  // The last frame's message text is never read: cut into what the linker
  // needs, up to the last control byte.
  const size_t needed = whole.size() - base_.messages.back().text.size();
  for (size_t length = 1; length < needed; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    dir_.CatchReports();
    const std::string cut = whole.substr(0, length);
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", cut));
    const LinkOutcome out = Link(kReply);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.changed, 0);
    ASSERT_TRUE(Data() == cut) << "the base was written";
    const std::string log = dir_.Log();
    EXPECT_TRUE(log.find("! Error reading AREA. Area is possibly damaged") != std::string::npos ||
                log.find("! Message base of AREA is damaged") != std::string::npos)
        << log;
  }
}

// Random bases: ids drawn from a small pool so that duplicates, answers to
// missing messages, self-answers and rings all occur.
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

std::vector<Msg> RandomMessages(Lcg* rng, uint32_t n, bool unique_ids) {
  std::vector<Msg> msgs;
  for (uint32_t i = 0; i < n; ++i) {
    Msg m;
    m.umsgid = i + 1 + (rng->Next(4) == 0 ? 1000 : 0);
    const uint32_t pool = n + 3;
    if (rng->Next(10) != 0) m.msgid = unique_ids ? "u" + std::to_string(i) : "v" + std::to_string(rng->Next(pool));
    if (rng->Next(4) != 0) m.reply = unique_ids ? "u" + std::to_string(rng->Next(pool)) : "v" + std::to_string(rng->Next(pool));
    msgs.push_back(m);
  }
  return msgs;
}

// In Flat and Reply every message stands in exactly one chain: following
// replies[0] from the messages with replyto 0 visits each once, and each
// replyto names the message before it.
void ExpectChains(const std::string& sqd, const TestBase& base, const BuiltBase& built) {
  std::map<uint32_t, HeaderLinks> by_umsgid;
  for (size_t i = 0; i < base.messages.size(); ++i) by_umsgid[base.messages[i].umsgid] = ReadLinks(sqd, built.header_offset[i]);
  std::set<uint32_t> seen;
  for (const auto& [umsgid, links] : by_umsgid) {
    for (int k = 1; k < 9; ++k) EXPECT_EQ(links.replies[k], 0u);
    if (links.replyto != 0) continue;
    uint32_t cur = umsgid;
    for (;;) {
      ASSERT_TRUE(seen.insert(cur).second) << "message " << cur << " in two chains";
      const uint32_t next = by_umsgid[cur].replies[0];
      if (next == 0) break;
      ASSERT_TRUE(by_umsgid.count(next)) << next;
      EXPECT_EQ(by_umsgid[next].replyto, cur);
      cur = next;
    }
  }
  EXPECT_EQ(seen.size(), by_umsgid.size()) << "messages left out of every chain";
}

TEST_F(ReplyChainsTest, RandomBasesGiveCompleteChainsAndASecondRunChangesNothing) {
  Lcg rng{7};
  for (int round = 0; round < 60; ++round) {
    const uint32_t n = 1 + rng.Next(40);
    const std::vector<Msg> msgs = RandomMessages(&rng, n, round % 2 == 0);
    for (int32_t type : {kTimEd, kFlat, kReply}) {
      SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type));
      TestBase base = MakeBase(msgs);
      Write(base);
      LinkOutcome out = Link(type);
      ASSERT_TRUE(out.ok);
      const std::string after = Data();
      if (type != kTimEd) ExpectChains(after, base_, built_);
      out = Link(type);
      ASSERT_TRUE(out.ok);
      EXPECT_EQ(out.changed, 0);
      EXPECT_EQ(Data(), after);
    }
  }
}

TEST_F(ReplyChainsTest, HostileBasesWriteOnlyZeroOrUmsgidsOfTheArea) {
  Lcg rng{99};
  for (int round = 0; round < 60; ++round) {
    // One kind of hostility a round: repeated umsgids, records that share
    // a frame and frames inside other frames are refused as damaged (when
    // the dice made any); link words that name no message are rewritten.
    enum Hostility { kRepeatedUmsgids, kSharedFrames, kFrameInsideAHeader, kForeignLinkWords };
    const Hostility hostility = static_cast<Hostility>(round % 4);
    const uint32_t n = 2 + rng.Next(30);
    std::vector<Msg> msgs = RandomMessages(&rng, n, false);
    if (hostility == kRepeatedUmsgids) {
      for (Msg& m : msgs) {
        if (rng.Next(5) == 0) m.umsgid = msgs[rng.Next(n)].umsgid;
      }
    }
    TestBase base = MakeBase(msgs);
    if (hostility == kForeignLinkWords) {
      for (TestMessage& m : base.messages) {
        m.replyto = rng.Next(3) == 0 ? 0 : 5000 + rng.Next(100);
        for (uint32_t& r : m.replies) r = rng.Next(2) == 0 ? 0 : 0xFFFFFFF0u + rng.Next(16);
      }
    }
    Write(base);
    std::string sqd = Data();
    std::string sqi = ReadFileBytes(path_ + ".SQI");
    std::set<uint32_t> umsgids;
    for (const Msg& m : msgs) umsgids.insert(m.umsgid);
    if (hostility == kSharedFrames) {
      for (uint32_t k = 0; k < n; ++k) {
        if (rng.Next(6) == 0) std::memcpy(&sqi[12 * k], &sqi[12 * rng.Next(n)], 4);
      }
    } else if (hostility == kFrameInsideAHeader) {
      // A frame id planted inside the first header, over its link words.
      const uint64_t inner = built_.header_offset[0] + 150;
      Store32LE(reinterpret_cast<uint8_t*>(&sqd[inner]), kFrameId);
      Store32LE(reinterpret_cast<uint8_t*>(&sqd[inner + 20]), 0);  // control_length 0
      Store32LE(reinterpret_cast<uint8_t*>(&sqi[12 * (n - 1)]), static_cast<uint32_t>(inner));
    }
    std::set<uint32_t> frames;
    for (uint32_t k = 0; k < n; ++k) frames.insert(Load32LE(reinterpret_cast<const uint8_t*>(&sqi[12 * k])));
    // Repeated umsgids, two records of one frame or a frame inside a
    // header: refused, nothing written.
    const bool damaged = umsgids.size() < n || frames.size() < n || hostility == kFrameInsideAHeader;
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQD", sqd));
    ASSERT_TRUE(WriteFileBytes(path_ + ".SQI", sqi));
    for (int32_t type : {kTimEd, kFlat, kReply}) {
      SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type));
      dir_.CatchReports();
      const LinkOutcome out = Link(type);
      const std::string after = Data();
      ASSERT_EQ(after.size(), sqd.size());
      if (damaged) {
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(after == sqd) << "a damaged base was written";
        EXPECT_NE(dir_.Log().find("! Message base of AREA is damaged"), std::string::npos) << dir_.Log();
        continue;
      }
      // Every link word of a frame that the index names holds 0 or a umsgid
      // of the area.
      for (uint32_t k = 0; k < n && out.ok; ++k) {
        const uint32_t frame = Load32LE(reinterpret_cast<const uint8_t*>(&sqi[12 * k]));
        const HeaderLinks links = ReadLinks(after, frame + base.frame_header_size);
        EXPECT_TRUE(links.replyto == 0 || umsgids.count(links.replyto)) << links.replyto;
        for (uint32_t r : links.replies) EXPECT_TRUE(r == 0 || umsgids.count(r)) << r;
      }
      sqd = after;
    }
  }
}

}  // namespace
