/*
 * Creates the files or the folder of each case at a stem and checks which kind of base
 * FindBaseKind makes of them. A folder counts only when no Squish data file or Jam header file
 * lies beside it, and a stem with nothing at it counts as Squish.
 */
#include "base/base_kind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

struct KindCase {
  std::vector<std::string> files;  // names made beside the stem (a trailing '/' makes a folder)
  BaseKind expect;
};

TEST(FindBaseKindTest, TheFilesAtThePathDecide) {
  const KindCase cases[] = {
      {{".SQD", ".SQI"}, BaseKind::kSquish},
      {{".sqd", ".sqi"}, BaseKind::kSquish},
      {{}, BaseKind::kSquish},  // nothing there: opening the data file reports it
      {{".jhr", ".jdx", ".jdt"}, BaseKind::kJam},
      {{".JHR", ".JDX", ".JDT"}, BaseKind::kJam},
      {{".jdx", ".jdt"}, BaseKind::kSquish},  // no header file: no Jam base
      {{".SQD", ".jhr"}, BaseKind::kBoth},
      {{".sqd", ".JHR"}, BaseKind::kBoth},
      {{"/"}, BaseKind::kMsgFolder},
      {{"/", ".jhr"}, BaseKind::kJam},
      {{"/", ".SQD"}, BaseKind::kSquish},
  };
  int n = 0;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(n);
    TempDir dir;
    // The trace above shows n before this increment, so its number matches the one in the stem.
    const std::string stem = dir.File("area" + std::to_string(n++));
    for (const std::string& name : c.files) {
      if (name == "/") {
        ASSERT_TRUE(MakeFolder(stem));
      } else {
        ASSERT_TRUE(WriteFileBytes(stem + name, "x"));
      }
    }
    // Five bytes beyond the stem leave room for an extension and its terminator; on return the
    // buffer must hold the bare stem.
    std::vector<char> path(stem.size() + 5, '\0');
    std::memcpy(path.data(), stem.c_str(), stem.size() + 1);
    EXPECT_EQ(c.expect, FindBaseKind(path.data(), stem.size()));
    EXPECT_EQ(stem, std::string(path.data()));
  }
}

}  // namespace
