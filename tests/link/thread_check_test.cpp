/*
 * Runs CheckThreadLinks over small areas that FillArea builds from link words alone, and compares
 * the findings, text by text and in order, with the expected list. The checker passes each finding
 * to a callback, which gathers them in a vector, and also returns their number. One table reads
 * the words as reply slots; the other sets the area's jam flag, so that the first two slots are
 * read as list links and the reports use other names.
 */
#include "link/thread_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/area_table.h"
#include "link/thread_test_util.h"

namespace {

using thread_test::FillArea;
using thread_test::Links;

// The link type decides which words are compared, so the same messages can be sound under one type
// and faulty under another.
struct CheckCase {
  const char* name;
  int32_t link_type;
  std::vector<Links> messages;       // index order
  std::vector<std::string> findings; // in the order they are reported
};

// Stores a copy of the text, so the checker may reuse its buffer after the call. The context must
// be a vector of strings.
void Collect(void* context, const char* text) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

TEST(ThreadCheckTest, FindsWhatIsWrongAndNothingElse) {
  // In the full tree, answers 2 to 10 take all nine slots of message 1, so the missing 11 is no
  // fault; with one slot used, the missing 3 is. In the loop with a tail, 9 answers 4 but nothing
  // on the loop answers 9, so the loop counts 3 messages: 2, 4 and 6.
  const CheckCase kCases[] = {
      {"a sound Reply chain, in any index order", kLinkReply,
       {{3, 2, {}}, {1, 0, {2}}, {2, 1, {3}}, {7, 0, {}}}, {}},
      {"a sound tree whose parent is full: the tenth answer is not listed", kLinkTimEd,
       {{1, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}}, {2, 1, {}}, {3, 1, {}}, {4, 1, {}}, {5, 1, {}}, {6, 1, {}},
        {7, 1, {}}, {8, 1, {}}, {9, 1, {}}, {10, 1, {}}, {11, 1, {}}},
       {}},
      {"an answer missing from a parent with room", kLinkTimEd,
       {{1, 0, {2}}, {2, 1, {}}, {3, 1, {}}},
       {"message 3 answers 1, which does not list it although a replies slot is free"}},
      {"a tree slot naming a message that answers another", kLinkTimEd,
       {{1, 0, {2, 3}}, {2, 1, {}}, {3, 2, {}}},
       {"message 1: replies[1] names 3, whose replyto is 2",
        "message 3 answers 2, which does not list it although a replies slot is free"}},
      {"values that name no message, in replyto and in a late slot", kLinkTimEd,
       {{1, 40, {0, 0, 0, 0, 0, 0, 0, 0, 41}}},
       {"message 1: replyto names 40, which is no message of the area",
        "message 1: replies[8] names 41, which is no message of the area"}},
      {"a message naming itself", kLinkTimEd,
       {{5, 5, {0, 0, 0, 5}}},
       {"message 5 names itself in replyto", "message 5 names itself in replies[3]"}},
      {"Subj checks only replyto and replies[0]", kLinkSubj,
       {{1, 0, {2, 99, 1}}, {2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 77}}}, {}},
      {"a chain whose neighbours disagree, seen from both sides", kLinkReply,
       {{1, 0, {2}}, {2, 3, {}}, {3, 0, {}}},
       {"message 1: replies[0] names 2, whose replyto is 3", "message 2: replyto names 3, whose replies[0] is 0"}},
      {"a replyto loop with a tail, reported once from its lowest umsgid", kLinkFlat,
       {{9, 4, {}}, {4, 6, {9}}, {6, 2, {4}}, {2, 4, {6}}},
       {"message 2: replyto names 4, whose replies[0] is 9", "replyto loop of 3 messages: 2 -> 4 -> 6 -> 2"}},
      {"a long loop is shown in part", kLinkReply,
       {{1, 10, {2}}, {2, 1, {3}}, {3, 2, {4}}, {4, 3, {5}}, {5, 4, {6}}, {6, 5, {7}}, {7, 6, {8}}, {8, 7, {9}},
        {9, 8, {10}}, {10, 9, {1}}},
       {"replyto loop of 10 messages: 1 -> 10 -> 9 -> 8 -> 7 -> 6 -> 5 -> 4 -> 3 -> ..."}},
  };
  for (const CheckCase& c : kCases) {
    ThreadArea area;
    FillArea(c.messages, &area);
    std::vector<std::string> found;
    // A value that fits no case, so a checker that leaves the count unset is noticed.
    uint64_t count = 99;
    // True means that the check was carried out, not that the area is sound: cases with findings
    // expect it too.
    ASSERT_TRUE(CheckThreadLinks(area, c.link_type, Collect, &found, &count)) << c.name;
    EXPECT_EQ(found, c.findings) << c.name;
    EXPECT_EQ(count, found.size()) << c.name;
  }
}

// A Jam area: replies[0] holds Reply1st, replies[1] ReplyNext.
TEST(ThreadCheckTest, JamWordsAndAnswerLists) {
  std::vector<Links> twelve = {{1, 0, {2}}};
  // Message 1 names 2 as its first answer, and each answer names the next through its second word,
  // up to 13, whose 0 ends the list. That makes twelve answers, more than nine slots could name.
  for (uint32_t n = 2; n <= 13; ++n) twelve.push_back({n, 1, {0, n < 13 ? n + 1 : 0}});
  // In the list that comes back, message 1 leads to 2, 2 to 3 and 3 to 2 again. Message 5 answers
  // 4 but points on to 2, an answer to 1, so it is reported separately.
  const CheckCase kCases[] = {
      {"twelve answers on one list: no limit", kLinkTimEd, twelve, {}},
      {"an answer its parent's list leaves out", kLinkTimEd,
       {{1, 0, {2}}, {2, 1, {0, 0}}, {3, 1, {}}},
       {"message 3 answers 1, whose Reply1st/ReplyNext list does not name it"}},
      {"a list that runs into another parent's", kLinkTimEd,
       {{1, 0, {3}}, {2, 0, {3}}, {3, 1, {}}},
       {"message 2: Reply1st names 3, whose ReplyTo is 1"}},
      {"a list that comes back, and a ReplyNext to another parent's answer", kLinkTimEd,
       {{1, 0, {2}}, {2, 1, {0, 3}}, {3, 1, {0, 2}}, {4, 0, {5}}, {5, 4, {0, 2}}},
       {"message 1: its Reply1st/ReplyNext list comes back to 2",
        "message 5: ReplyNext names 2, whose ReplyTo is 1, not 4"}},
      {"Jam words of every type are checked for names of no live message", kLinkSubj,
       {{1, 0, {0, 9}}}, {"message 1: ReplyNext names 9, which is no live message of the area"}},
      {"a chain's neighbours and loop in Jam words", kLinkReply,
       {{1, 2, {2}}, {2, 1, {1}}, {3, 0, {1}}},
       {"message 3: Reply1st names 1, whose ReplyTo is 2", "ReplyTo loop of 2 messages: 1 -> 2 -> 1"}},
  };
  for (const CheckCase& c : kCases) {
    ThreadArea area;
    FillArea(c.messages, &area);
    // FillArea leaves this flag alone, so it has to be set before the check.
    area.jam = true;
    std::vector<std::string> found;
    uint64_t count = 99;
    ASSERT_TRUE(CheckThreadLinks(area, c.link_type, Collect, &found, &count)) << c.name;
    EXPECT_EQ(found, c.findings) << c.name;
    EXPECT_EQ(count, found.size()) << c.name;
  }
}

TEST(ThreadCheckTest, AnEmptyAreaIsSound) {
  ThreadArea area;
  // With no messages FillArea still allocates one element for each array, so the pointers are
  // valid while the count is 0.
  FillArea({}, &area);
  std::vector<std::string> found;
  uint64_t count = 99;
  EXPECT_TRUE(CheckThreadLinks(area, kLinkTimEd, Collect, &found, &count));
  EXPECT_EQ(count, 0u);
}

}  // namespace
