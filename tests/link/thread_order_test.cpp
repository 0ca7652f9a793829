/*
 * Runs OrderThreads over areas built from link words and compares the lines it yields with a
 * compact text of umsgids, thread starts and depths. Tree types take their shape from replyto,
 * while chain types follow replies[0]. The cases include loops and dangling links, where every
 * message still has to be shown once.
 */
#include "link/thread_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/area_table.h"
#include "link/thread_test_util.h"

namespace {

using thread_test::FillArea;
using thread_test::Links;

struct OrderCase {
  const char* name;
  int32_t link_type;
  std::vector<Links> messages;  // index order
  // The shown umsgids: "|" starts a thread, "." before an umsgid is one
  // level of depth.
  std::string shown;
  uint32_t threads;
};

// line.message is a position in area.messages, so the umsgid is looked up there. A first line that
// failed to start a thread would show as a leading blank.
std::string Shown(const ThreadArea& area, const ThreadOrder& order) {
  std::string out;
  for (uint32_t i = 0; i < order.count; ++i) {
    const ThreadLine& line = order.lines[i];
    out += line.starts_thread ? "|" : " ";
    out += std::string(line.depth, '.') + std::to_string(area.messages[line.message].umsgid);
  }
  return out;
}

TEST(ThreadOrderTest, ShowsEveryMessageOnceInThreadOrder) {
  // In the tree loop 3 and 5 answer each other and 7 answers 5; the walk starts at 3, the lowest,
  // and goes to 5 and then 7. In the last case no replies[0] names 2, so it stands alone although
  // it answers 1.
  const OrderCase kCases[] = {
      {"a tree: answers by umsgid below their parent, depth first", kLinkTimEd,
       {{9, 4, {}}, {1, 0, {2, 3}}, {3, 1, {}}, {2, 1, {4}}, {4, 2, {9}}, {5, 0, {}}},
       "|1 .2 ..4 ...9 .3|5", 2},
      {"a tree takes all answers from replyto, also past nine", kLinkTimEd,
       {{1, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}}, {2, 1, {}}, {3, 1, {}}, {4, 1, {}}, {5, 1, {}}, {6, 1, {}},
        {7, 1, {}}, {8, 1, {}}, {9, 1, {}}, {10, 1, {}}, {11, 1, {}}},
       "|1 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11", 1},
      {"an answer to a message not in the area, and one to itself, start threads", kLinkTimEd,
       {{1, 77, {}}, {2, 2, {}}, {3, 1, {}}}, "|1 .3|2", 2},
      {"a loop in a tree is shown from its lowest umsgid, with what hangs below", kLinkTimEd,
       {{1, 0, {}}, {5, 3, {}}, {3, 5, {}}, {7, 5, {}}}, "|1|3 .5 ..7", 2},
      {"Reply chains follow replies[0] in their order", kLinkReply,
       {{1, 0, {2}}, {2, 1, {4}}, {4, 2, {3}}, {3, 4, {}}, {5, 0, {6}}, {6, 5, {}}}, "|1 2 4 3|5 6", 2},
      {"a chain stops at a message already shown or not in the area", kLinkFlat,
       {{1, 0, {2}}, {2, 1, {1}}, {3, 0, {99}}}, "|1 2|3", 2},
      {"what no chain reaches starts further chains, lowest first", kLinkSubj,
       {{1, 0, {}}, {2, 1, {}}, {4, 3, {}}, {3, 4, {4}}}, "|1|2|3 4", 3},
  };
  for (const OrderCase& c : kCases) {
    ThreadArea area;
    FillArea(c.messages, &area);
    ThreadOrder order;
    ASSERT_TRUE(OrderThreads(area, c.link_type, &order)) << c.name;
    // A loop must neither repeat a message nor lose one.
    EXPECT_EQ(order.count, area.count) << c.name;
    EXPECT_EQ(Shown(area, order), c.shown) << c.name;
    EXPECT_EQ(order.threads, c.threads) << c.name;
  }
}

}  // namespace
