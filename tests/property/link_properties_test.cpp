// Properties of both linkers over a few thousand random sound bases laid out
// by the test-support writer: any frame order, index order and frame header
// size, MSGID/REPLY values in all their forms (answers, answers to missing
// messages, duplicate ids), subjects with reply prefixes, and stale links
// from earlier runs. For every base and link type:
//   - only link words differ before and after (only replyto and replies[0]
//     for Subj);
//   - every word written holds 0 or an umsgid of the area;
//   - changed is the number of headers whose link words differ;
//   - a second run changes nothing;
//   - a compare-only run before the first writes nothing and names exactly
//     the messages the first run changes, with the words it writes;
//   - Flat, Reply and Subj: every message lies on exactly one chain, and the
//     replyto of each message names the one whose replies[0] names it;
//     Flat and Reply clear replies[1..8]; Subj chains in ascending umsgid;
//   - TimEd: the replies of each message are the first nine (in ascending
//     umsgid) of the messages whose replyto names it;
//   - every link type: no message names itself, and following replyto from
//     any message ends at 0 (answers may form rings and self-answers).
// A failure names the seed of the base, so that it can be rebuilt alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/linker.h"
#include "base/scratch.h"
#include "base/squish_layout.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "driver/process_area.h"
#include "link/kludge_scanner.h"
#include "link/subject_key.h"
#include "log/log.h"
#include "property/random_ids.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

// Links the data file held in *sqd in place, as the area processing does
// through its mapped view.
bool LinkInMemory(int32_t link_type, const std::string& index_path, std::string* sqd, int32_t* changed) {
  FileHandle index_file;
  LinkRun run;
  run.area_tag = "PROPERTY.AREA";
  run.view.data = reinterpret_cast<uint8_t*>(&(*sqd)[0]);
  run.view.length = sqd->size();
  int32_t total = -1;
  *changed = -1;
  return LinkMappedBase(link_type, &run, index_path.c_str(), &index_file, changed, &total);
}

// A compare-only run over *sqd: the messages whose words the linker would
// change, each with the words it would write.
struct Compared {
  int32_t count = -1;
  std::map<uint32_t, std::vector<uint32_t>> would;
};

void KeepWould(void* context, uint32_t umsgid, const uint32_t*, const uint32_t* would, int words) {
  static_cast<Compared*>(context)->would[umsgid].assign(would, would + words);
}

bool CompareInMemory(int32_t link_type, const std::string& index_path, std::string* sqd, Compared* out) {
  FileHandle index_file;
  LinkRun run;
  run.area_tag = "PROPERTY.AREA";
  run.view.data = reinterpret_cast<uint8_t*>(&(*sqd)[0]);
  run.view.length = sqd->size();
  run.compare_only = true;
  run.differs = KeepWould;
  run.differs_context = out;
  int32_t total = -1;
  return LinkMappedBase(link_type, &run, index_path.c_str(), &index_file, &out->count, &total);
}

struct Generated {
  TestBase base;
  std::vector<uint32_t> umsgids;  // in message order
};

Generated MakeBase(uint32_t seed) {
  std::mt19937 rng(seed);
  Generated g;
  const int n = (rng() % 10 == 0) ? 40 + static_cast<int>(rng() % 80) : 1 + static_cast<int>(rng() % 24);
  static const char* const kSubjects[] = {"hello", "Hello", "weather", "a b  c", "", "Squish bases"};
  static const char* const kPrefixes[] = {"", "", "Re: ", "RE^2: ", "Re[3]:", " re:Re: ", "Re "};
  std::vector<Id> ids;        // the MSGID of each message (form -1: none)
  std::vector<bool> has_id;
  std::vector<Id> missing;    // ids that no message carries
  for (int m = 0; m < 3; ++m) missing.push_back(Id{static_cast<int>(rng() % 3), 9000u + m, 0x80000000u + m});
  // Every MSGID first, so that an answer can name a later message too.
  for (int k = 0; k < n; ++k) {
    Id id{static_cast<int>(rng() % 3), static_cast<uint32_t>(1 + rng() % 50), static_cast<uint32_t>(k + 1) * 0x101u};
    bool carries = rng() % 8 != 0;
    if (k > 0 && rng() % 10 == 0) {  // a duplicate of an earlier MSGID
      const size_t j = rng() % k;
      if (has_id[j]) id = ids[j];
    }
    ids.push_back(id);
    has_id.push_back(carries);
  }
  uint32_t umsgid = 1 + rng() % 1000;
  for (int k = 0; k < n; ++k) {
    TestMessage msg;
    msg.umsgid = umsgid;
    g.umsgids.push_back(umsgid);
    umsgid += 1 + rng() % 3;

    std::string msgid_line = has_id[k] ? "\x01MSGID: " + ids[k].Text(&rng) : "";
    std::string reply_line;
    const unsigned pick = rng() % 4;
    if (pick == 1 || pick == 2) {
      // Mostly an answer to an earlier message; now and then to any message,
      // itself included, so that self-answers and rings of answers occur.
      const bool any = rng() % 6 == 0;
      const size_t j = any ? rng() % n : (k > 0 ? rng() % k : 0);
      if ((any || k > 0) && has_id[j]) reply_line = "\x01REPLY: " + ids[j].Text(&rng);
    } else if (pick == 3) {
      reply_line = "\x01REPLY: " + missing[rng() % missing.size()].Text(&rng);
    }
    // Lines follow each other directly (as Squish bases store them), or
    // after a blank or a CR.
    static const char* const kLineEnds[] = {"", "", " ", "\r"};
    const char* end = kLineEnds[rng() % 4];
    if (!msgid_line.empty()) msgid_line += end;
    if (!reply_line.empty()) reply_line += end;
    std::string control = "\x01PID: gen 1.0 ";
    if (rng() % 2 == 0) {
      control += msgid_line + reply_line;
    } else {
      control += reply_line + msgid_line;
    }
    if (rng() % 4 == 0) control += "\x01TZUTC: 0300";
    if (rng() % 5 == 0) control.push_back('\0');
    if (rng() % 12 == 0) control.clear();
    msg.control = control;

    msg.subject = std::string(kPrefixes[rng() % 7]) + kSubjects[rng() % 6];
    msg.text = "Text " + std::to_string(k) + "\r";
    msg.frame_slack = rng() % 4 == 0 ? rng() % 32 : 0;
    // Stale links: nothing, umsgids of the area, or values of no message.
    if (rng() % 2 == 0) {
      msg.replyto = rng() % 2 ? g.umsgids[rng() % g.umsgids.size()] : rng();
      for (uint32_t& r : msg.replies) r = rng() % 3 == 0 ? rng() % 2000 : 0;
    }
    g.base.messages.push_back(msg);
  }
  static const uint16_t kFrameHeaderSizes[] = {28, 28, 28, 32, 100};
  g.base.frame_header_size = kFrameHeaderSizes[rng() % 5];
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    g.base.frame_order.push_back(k);
    g.base.index_order.push_back(k);
  }
  std::shuffle(g.base.frame_order.begin(), g.base.frame_order.end(), rng);
  if (rng() % 2 == 0) std::shuffle(g.base.index_order.begin(), g.base.index_order.end(), rng);
  return g;
}

std::string PropertyFolder() { return MakeTempFolder("tervolan-property-"); }

class LinkPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    gRunOptions.quiet = true;
    DefaultLinkType = kLinkReply;
    BuildKludgeTable();
    InitSubjectKeys(0, false);
    dir_ = PropertyFolder();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ReleaseScratch();
    InitSubjectKeys(0, false);
    gRunOptions = RunOptions();
    std::remove((dir_ + "/P.SQI").c_str());
    std::remove(dir_.c_str());
  }

  // Links one generated base and checks every property; a property that
  // does not hold is a fatal failure naming the seed.
  void CheckBase(uint32_t seed, int32_t link_type);

  std::string dir_;
};

void LinkPropertiesTest::CheckBase(uint32_t seed, int32_t link_type) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", link type " + std::to_string(link_type));
  const Generated g = MakeBase(seed);
  const BuiltBase built = BuildBase(g.base);
  const std::string index_path = dir_ + "/P.SQI";
  ASSERT_TRUE(WriteFileBytes(index_path, built.sqi));
  const size_t n = g.base.messages.size();
  const std::set<uint32_t> area(g.umsgids.begin(), g.umsgids.end());

  std::string sqd = built.sqd;
  Compared compared;
  ASSERT_TRUE(CompareInMemory(link_type, index_path, &sqd, &compared));
  ASSERT_TRUE(sqd == built.sqd) << "a compare-only run wrote";
  int32_t changed = -1;
  ASSERT_TRUE(LinkInMemory(link_type, index_path, &sqd, &changed));
  ASSERT_EQ(compared.count, changed);
  ASSERT_EQ(compared.would.size(), static_cast<size_t>(changed));

  // Only link words differ.
  const uint64_t link_bytes = link_type == kLinkSubj ? 8 : 40;
  std::vector<bool> link_byte(sqd.size(), false);
  for (size_t m = 0; m < n; ++m) {
    for (uint64_t b = 0; b < link_bytes; ++b) link_byte[built.header_offset[m] + kReplyToOffset + b] = true;
  }
  ASSERT_EQ(sqd.size(), built.sqd.size());
  for (size_t b = 0; b < sqd.size(); ++b) {
    if (sqd[b] != built.sqd[b]) {
      ASSERT_TRUE(link_byte[b]) << "byte " << b << " changed";
    }
  }

  // Written values, and the count of rewritten headers.
  std::map<uint32_t, HeaderLinks> links;
  int32_t differing = 0;
  for (size_t m = 0; m < n; ++m) {
    const HeaderLinks before = ReadLinks(built.sqd, built.header_offset[m]);
    const HeaderLinks after = ReadLinks(sqd, built.header_offset[m]);
    bool differs = false;
    for (int w = 0; w < 10; ++w) {
      const uint32_t old_value = w == 0 ? before.replyto : before.replies[w - 1];
      const uint32_t new_value = w == 0 ? after.replyto : after.replies[w - 1];
      if (old_value != new_value) {
        differs = true;
        ASSERT_TRUE(new_value == 0 || area.count(new_value) == 1)
            << "message " << g.umsgids[m] << " word " << w << " holds " << new_value;
      }
    }
    if (differs) {
      ++differing;
      const auto found = compared.would.find(g.umsgids[m]);
      ASSERT_NE(found, compared.would.end()) << "compare-only missed message " << g.umsgids[m];
      for (size_t w = 0; w < found->second.size(); ++w) {
        ASSERT_EQ(found->second[w], w == 0 ? after.replyto : after.replies[w - 1]) << g.umsgids[m] << " word " << w;
      }
    }
    if (link_type == kLinkSubj) {
      for (int k = 1; k < 9; ++k) ASSERT_EQ(after.replies[k], before.replies[k]);
    } else if (link_type != kLinkTimEd) {
      for (int k = 1; k < 9; ++k) ASSERT_EQ(after.replies[k], 0u);
    }
    links[g.umsgids[m]] = after;
  }
  ASSERT_EQ(changed, differing);

  // A second run finds nothing to do.
  std::string again = sqd;
  int32_t changed_again = -1;
  ASSERT_TRUE(LinkInMemory(link_type, index_path, &again, &changed_again));
  ASSERT_EQ(changed_again, 0);
  ASSERT_TRUE(again == sqd);

  // No message names itself, and no replyto leads round in a loop.
  for (const auto& [id, l] : links) {
    ASSERT_NE(l.replyto, id) << id << " answers itself";
    const int computed = link_type == kLinkSubj ? 1 : 9;
    for (int k = 0; k < computed; ++k) ASSERT_NE(l.replies[k], id) << id << " lists itself";
    size_t steps = 0;
    for (uint32_t cur = l.replyto; cur != 0; cur = links[cur].replyto) {
      ASSERT_EQ(links.count(cur), 1u);
      ASSERT_LE(++steps, n) << "replyto loop from " << id;
    }
  }

  if (link_type == kLinkTimEd) {
    std::map<uint32_t, std::vector<uint32_t>> answers;  // in ascending umsgid
    for (const auto& [id, l] : links) {
      if (l.replyto != 0) answers[l.replyto].push_back(id);
    }
    for (const auto& [id, l] : links) {
      std::vector<uint32_t> want = answers[id];
      want.resize(9, 0);
      ASSERT_EQ(std::vector<uint32_t>(l.replies, l.replies + 9), want) << "replies of " << id;
    }
    return;
  }

  // Chains: follow replies[0] from every message that names no predecessor.
  std::set<uint32_t> seen;
  for (const auto& [id, l] : links) {
    if (l.replyto != 0) {
      ASSERT_EQ(links.count(l.replyto), 1u);
      ASSERT_EQ(links[l.replyto].replies[0], id) << id << " names " << l.replyto << " before it";
      continue;
    }
    for (uint32_t cur = id; cur != 0; cur = links[cur].replies[0]) {
      ASSERT_TRUE(seen.insert(cur).second) << cur << " lies on two chains";
      const uint32_t next = links[cur].replies[0];
      if (next != 0) {
        ASSERT_EQ(links.count(next), 1u);
        ASSERT_EQ(links[next].replyto, cur);
        if (link_type == kLinkSubj) {
          ASSERT_GT(next, cur);
        }
      }
    }
  }
  ASSERT_EQ(seen.size(), n) << "messages off every chain";
}

TEST_F(LinkPropertiesTest, RandomSoundBases) {
  static const int32_t kTypes[] = {kLinkTimEd, kLinkFlat, kLinkReply, kLinkSubj};
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    const int32_t type = kTypes[seed % 4];
    if (type == kLinkSubj) {
      // Key limits from none (15) past the largest; folding on and off.
      InitSubjectKeys(static_cast<int32_t>(seed / 4 % 80), seed / 4 % 3 == 0);
    }
    CheckBase(seed, type);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
