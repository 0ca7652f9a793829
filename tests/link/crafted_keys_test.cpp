// Areas whose MSGIDs or subjects are made to share one hash link in about
// the work of ordinary areas of the same size, and to the same link words.
// The work is the key table's count of visited entries (KeyTableSteps),
// under a fixed test key so that the counts are the same in every run.
//
// Three families: MSGIDs with the serial 84e23251 and four-byte address
// texts, and subjects with the bytes B1 BA F6 7F as their characters 8 to
// 11 (each family shared one hash under the products of key words plus
// constants that the table hashed with before); and MSGIDs whose serials
// were tried until their SipHash under the test key fell into one of a few
// buckets (what anybody who knew the run's key could do).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "link/key_table.h"
#include "link/kludge_scanner.h"
#include "link/reply_test_util.h"
#include "link/subject_key.h"
#include "link/subject_test_util.h"
#include "support/squish_writer.h"

namespace {

constexpr int32_t kReply = 3;
constexpr int32_t kTimEd = 1;
constexpr uint32_t kCount = 30000;
const uint64_t kTestKey[2] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
const uint64_t kOtherKey[2] = {0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};

class FixedHashKey {
 public:
  explicit FixedHashKey(const uint64_t* key) { KeyTableTestKey = key; }
  ~FixedHashKey() { KeyTableTestKey = nullptr; }
};

// Four bytes of letters and digits, a different text for every n below
// 62^4.
std::string Text4(uint32_t n) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string text(4, ' ');
  for (int k = 3; k >= 0; --k, n /= 62) text[k] = kDigits[n % 62];
  return text;
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Every message but the first answers an earlier one, spread over the
// whole area.
uint32_t Answered(uint32_t i) { return static_cast<uint32_t>((i * 0x9E3779B97F4A7C15ull) >> 40) % i; }

enum class Ids { kOrdinary, kOneSerial, kAimed };

// The MSGID values of the area, one a message.
std::vector<std::string> MsgidValues(Ids ids) {
  std::vector<std::string> values;
  if (ids == Ids::kOrdinary) {
    for (uint32_t i = 0; i < kCount; ++i) values.push_back("2:" + std::to_string(5000 + i % 97) + "/" + std::to_string(i) + " " + Hex8(0x10000000u + i));
  } else if (ids == Ids::kOneSerial) {
    for (uint32_t i = 0; i < kCount; ++i) values.push_back(Text4(i) + " 84e23251");
  } else {
    // The key as the reply-chain table stores it: the serial, then the
    // address text, cleared behind its end. Serials are tried until the
    // hash falls into the first 30 of the area's 30,000 buckets (its top
    // ten bits 0).
    FixedHashKey fixed(kTestKey);
    uint8_t key[28] = {0};
    std::memcpy(key + 4, "1:1/1", 5);
    uint64_t chain[1];
    uint64_t bucket[1];
    KeyTable table;
    ResetKeyTable(&table, key, sizeof key, chain, bucket, 1);
    uint32_t serial = 0x20000000u;
    for (uint32_t i = 0; i < kCount; ++i) {
      for (;; ++serial) {
        std::memcpy(key, &serial, 4);
        if ((HashKey(table, key) >> 22) == 0) break;
      }
      values.push_back("1:1/1 " + Hex8(serial++));
    }
  }
  return values;
}

TestBase ReplyArea(Ids ids) {
  const std::vector<std::string> values = MsgidValues(ids);
  TestBase base;
  for (uint32_t i = 0; i < kCount; ++i) {
    TestMessage t;
    t.umsgid = i + 1;
    t.control = "\x01MSGID: " + values[i];
    if (i > 0) t.control += "\x01REPLY: " + values[Answered(i)];
    t.subject = "subject";
    t.text = "text\r";
    base.messages.push_back(t);
  }
  return base;
}

// Subjects at the default key limit of 15: groups of three messages share
// one; the crafted ones are "Hello, ", the four bytes, and four more.
TestBase SubjectArea(bool crafted) {
  TestBase base;
  for (uint32_t i = 0; i < kCount; ++i) {
    TestMessage t;
    t.umsgid = i + 1;
    t.subject = std::string(i % 3 == 0 ? "" : "Re: ") + (crafted ? "Hello, \xB1\xBA\xF6\x7F" : "Hello, 2:50") +
                Text4(i / 3 * 7 % kCount);
    t.text = "text\r";
    base.messages.push_back(t);
  }
  return base;
}

struct Linked {
  uint64_t steps = 0;
  std::vector<HeaderLinks> links;  // by message
  std::string sqd;
};

class CraftedKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.CatchReports();
    BuildKludgeTable();
    InitSubjectKeys(0, false);
    ReleaseScratch();
  }
  void TearDown() override { ResetLogState(); }

  // Links base with link_type under key; the work and the words.
  Linked Link(const TestBase& base, int32_t link_type, const uint64_t* key) {
    Linked out;
    const BuiltBase built = BuildBase(base);
    const std::string path = dir_.path() + "/AREA" + std::to_string(serial_++);
    EXPECT_TRUE(WriteBase(path, built));
    FixedHashKey fixed(key);
    const uint64_t before = KeyTableSteps;
    const LinkOutcome linked = LinkBaseFiles(path, link_type, "AREA");
    out.steps = KeyTableSteps - before;
    EXPECT_TRUE(linked.ok) << linked.error;
    EXPECT_EQ(static_cast<int32_t>(kCount), linked.total);
    out.sqd = ReadFileBytes(path + ".SQD");
    for (size_t i = 0; i < base.messages.size(); ++i) out.links.push_back(ReadLinks(out.sqd, built.header_offset[i]));
    return out;
  }

  static void ExpectSameLinks(const Linked& want, const Linked& got) {
    ASSERT_EQ(want.links.size(), got.links.size());
    for (size_t i = 0; i < want.links.size(); ++i) {
      ASSERT_EQ(want.links[i].replyto, got.links[i].replyto) << "message " << i;
      for (int k = 0; k < kReplySlots; ++k) ASSERT_EQ(want.links[i].replies[k], got.links[i].replies[k]) << "message " << i;
    }
  }

  reply_test::ScratchDir dir_;
  int serial_ = 0;
};

TEST_F(CraftedKeysTest, MsgidsOfOneSerialOrAimedAtFewBucketsLinkInTheWorkOfOrdinaryOnes) {
  const struct {
    Ids ids;
    double factor;  // work against the ordinary area's, at most
  } cases[] = {{Ids::kOneSerial, 1.5}, {Ids::kAimed, 10}};
  for (int32_t type : {kReply, kTimEd}) {
    const Linked ordinary = Link(ReplyArea(Ids::kOrdinary), type, kTestKey);
    ASSERT_GT(ordinary.steps, 0u);
    for (const auto& c : cases) {
      const Linked crafted = Link(ReplyArea(c.ids), type, kTestKey);
      SCOPED_TRACE(testing::Message() << "type " << type << ", family " << static_cast<int>(c.ids));
      EXPECT_LE(crafted.steps, ordinary.steps * c.factor) << ordinary.steps;
      // A chain walk per lookup over every key entered before would cost
      // a thousand times more.
      EXPECT_LT(crafted.steps, static_cast<uint64_t>(kCount) * 200);
      ExpectSameLinks(ordinary, crafted);
    }
  }
}

TEST_F(CraftedKeysTest, SubjectsSharingFourBytesLinkInTheWorkOfOrdinaryOnes) {
  const Linked ordinary = Link(SubjectArea(false), kLinkSubj, kTestKey);
  const Linked crafted = Link(SubjectArea(true), kLinkSubj, kTestKey);
  ASSERT_GT(ordinary.steps, 0u);
  EXPECT_LE(crafted.steps, ordinary.steps * 1.5) << ordinary.steps;
  ExpectSameLinks(ordinary, crafted);
}

// The grouping decides nothing but speed: the same bytes under any key,
// the run's random one too.
TEST_F(CraftedKeysTest, TheLinkedBaseIsTheSameUnderEveryHashKey) {
  for (int32_t type : {kReply, kTimEd}) {
    const TestBase base = ReplyArea(Ids::kAimed);
    const Linked under_test_key = Link(base, type, kTestKey);
    EXPECT_TRUE(under_test_key.sqd == Link(base, type, kOtherKey).sqd) << type;
    EXPECT_TRUE(under_test_key.sqd == Link(base, type, nullptr).sqd) << type;
  }
  const TestBase subjects = SubjectArea(true);
  const Linked under_test_key = Link(subjects, kLinkSubj, kTestKey);
  EXPECT_TRUE(under_test_key.sqd == Link(subjects, kLinkSubj, kOtherKey).sqd);
  EXPECT_TRUE(under_test_key.sqd == Link(subjects, kLinkSubj, nullptr).sqd);
}

}  // namespace
