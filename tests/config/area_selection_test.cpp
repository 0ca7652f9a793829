#include "config/area_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/memory.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "config/scratch_folder.h"
#include "config/skipped_areas.h"
#include "config/token_reader.h"
#include "log/log.h"
#include "platform/output_style.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

class AreaSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTokenTable();
    ResetConfigState();
    gRunOptions = RunOptions();
  }
  void TearDown() override {
    ResetConfigState();
    gRunOptions = RunOptions();
  }

  static void AddAreas(const std::string& tags) {
    for (const std::string& tag : Words(tags)) {
      AreaTableAppend(NewAreaEntry(tag.c_str(), ("/bases/" + tag).c_str(), kLinkNone));
    }
  }

  ScratchFolder folder_;
};

struct SelectionCase {
  const char* name;
  const char* tags;       // the configured areas, in configuration order
  const char* list_file;  // contents of the list file; null: the value is no file
  const char* value;      // the -f / -k value when there is no list file
  const char* selected;   // the tags kept, in ascending order
};

TEST_F(AreaSelectionTest, KeepsListedAreasInTagOrder) {
  const SelectionCase kCases[] = {
      {"first token of each line", "gamma Beta alpha delta",
       "  beta extra words\n\tALPHA\r\n\n;x\ngamma\n", nullptr, "alpha Beta gamma"},
      {"a value that is no file is a tag", "alpha ZZ.Beta.Tag", nullptr, "zz.BETA.tag", "ZZ.Beta.Tag"},
      {"empty list file", "alpha beta", "", nullptr, ""},
      {"empty value", "alpha beta", nullptr, "", ""},
      {"duplicate names and equal tags", "a b A", "a\nA\na\n", nullptr, "a A"},
      {"unknown names, names before and after", "b m z", "a\nb\nc\nzz\n", nullptr, "b"},
      {"areas after the last name", "a c b d", "b\n", nullptr, "b"},
      {"areas before the first name", "a b c", "c\n", nullptr, "c"},
  };
  for (const SelectionCase& c : kCases) {
    ResetConfigState();
    AddAreas(c.tags);
    gRunOptions.deleteList = true;
    std::string value = c.list_file != nullptr ? folder_.Write("areas.lst", c.list_file) : c.value;
    AreaSelection(value.c_str());

    std::vector<std::string> kept;
    for (size_t i = 0; i < gAreaTable.count; ++i) {
      kept.push_back(AreaEntryTag(gAreaTable.entries[i]));
      if (i > 0) {
        EXPECT_LE(CompareAreaNames(kept[i - 1].c_str(), kept[i].c_str()), 0) << c.name;
      }
      EXPECT_EQ(std::string(AreaEntryPath(gAreaTable.entries[i])), "/bases/" + kept.back()) << c.name;
    }
    // Equal tags may stand in either order: compare as sets.
    std::vector<std::string> expected = Words(c.selected);
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected) << c.name;
    // Only a value that is not a file must never be deleted.
    EXPECT_EQ(gRunOptions.deleteList, c.list_file != nullptr) << c.name;
  }
}

TEST_F(AreaSelectionTest, AreasFromConfigurationComeOutSorted) {
  std::string config = folder_.Write("tervolan.cfg",
                                     "EchoArea Zeta /z\nEchoArea alpha /a -$l2\nEchoArea MID /m\nEchoArea beta /b\n");
  ASSERT_TRUE(ReadConfig(config.c_str()));
  AreaSelection(folder_.Write("areas.lst", "mid\r\nZETA\r\nAlpha\r\n").c_str());
  ASSERT_EQ(gAreaTable.count, 3u);
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[0]), "alpha");
  EXPECT_EQ(AreaEntryLinkType(gAreaTable.entries[0]), kLinkSubj);
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[1]), "MID");
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[2]), "Zeta");
}

// A value that is no file and names no area would otherwise select nothing
// without a word, like a night without mail; a list file never is reported.
TEST_F(AreaSelectionTest, AValueThatIsNoFileAndNoAreaIsReportedOnce) {
  struct ReportCase {
    const char* name;
    const char* list_file;  // contents of the list file; null: the value is no file
    const char* value;      // the -f / -k value when there is no list file
    const char* reported;   // the log's report line, or "" for none
  };
  const ReportCase kCases[] = {
      {"mistyped list path", nullptr, "log/echotoss.log", "! No list file or area named log/echotoss.log"},
      {"empty value", nullptr, "", "! No list file or area named "},
      {"a NetArea line's tag", nullptr, "netmail", "! NETMAIL is a NetArea; only EchoArea lines are linked"},
      {"a passthrough area's tag", nullptr, "Old.Echo", "! OLD.ECHO is a passthrough area"},
      {"an area name in another case", nullptr, "ALPHA", ""},
      {"a list of unknown names", "zeta\n", nullptr, ""},
      {"an empty list file", "", nullptr, ""},
  };
  const std::string log = folder_.Path("tervolan.log");
  for (const ReportCase& c : kCases) {
    ResetConfigState();
    ResetLogState();
    std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
    std::remove(log.c_str());
    AddAreas("alpha beta");
    RememberSkippedArea("NETMAIL", SkippedKind::kNetArea);
    RememberSkippedArea("OLD.ECHO", SkippedKind::kPassthrough);
    std::string value = c.list_file != nullptr ? folder_.Write("areas.lst", c.list_file) : c.value;
    // A report is a failure of the run: the result says so.
    EXPECT_EQ(AreaSelection(value.c_str()), *c.reported == '\0') << c.name;
    std::string lines = ScratchFolder::Read(log);
    if (*c.reported == '\0') {
      EXPECT_EQ(lines, "") << c.name;
    } else {
      // One line after the run's empty first line, behind the 20-character time.
      const std::string line_end = kTextLineEnd;
      ASSERT_GE(lines.size(), line_end.size() + 20u) << c.name;
      EXPECT_EQ(lines.substr(0, line_end.size()), line_end) << c.name;
      EXPECT_EQ(lines.substr(line_end.size() + 20), std::string(c.reported) + line_end) << c.name;
    }
  }
  ResetLogState();
}

using AreaSelectionDeathTest = AreaSelectionTest;

TEST_F(AreaSelectionDeathTest, OutOfMemoryForTheNamesEndsTheProgram) {
  AddAreas("alpha");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        SetAllocationFailureCountdown(0);
        AreaSelection("alpha");
      },
      ::testing::ExitedWithCode(2), "! Not enough memory");
}

}  // namespace
