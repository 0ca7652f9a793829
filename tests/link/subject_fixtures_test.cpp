// Links copies of the fixture bases by subject and compares every link word
// and the changed count with the sidecars' expectations.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "link/subject_key.h"
#include "link/reply_test_util.h"
#include "log/log.h"
#include "subject_test_util.h"
#include "support/fixtures.h"
#include "support/sidecar_json.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

using subject_test::LinkFiles;
using subject_test::LinkOutcome;

struct Mode {
  const char* name;  // key in expected.by_link_type
  int32_t requested_length;
  bool fold;
};

// A requested length of 0 gives the default limit of 15, so the first two modes cut keys alike and
// differ only in folding; 40 is used as given.
const Mode kModes[] = {{"Subj", 0, false}, {"Subj -p", 0, true}, {"Subj -s40", 40, false}};

class SubjectFixturesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ResetLogState();
    dir_ = FixturesDir();
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing or unreadable
    // directory skips the test rather than failing it.
    if (!std::filesystem::is_directory(dir_, ec)) {
      GTEST_SKIP() << "fixture bases not found in " << dir_ << " (TERVOLAN_FIXTURES_DIR)";
    }
  }
  // The key limit and table are global and the last mode leaves the limit at 40, so later tests in
  // this process need the defaults back.
  void TearDown() override { InitSubjectKeys(0, false); }

  std::string dir_;
};

TEST_P(SubjectFixturesTest, LinksAsTheSidecarExpects) {
  const std::string base = GetParam();
  JsonValue sidecar;
  std::string error;
  ASSERT_TRUE(ReadJsonFile(dir_ + "/" + base + ".json", &sidecar, &error)) << error;
  const JsonValue* expected = sidecar.Find("expected");
  ASSERT_NE(expected, nullptr);
  const JsonValue* tag = expected->Find("area_tag");
  ASSERT_NE(tag, nullptr);
  const JsonValue* messages = sidecar.Find("messages");
  ASSERT_NE(messages, nullptr);
  const std::string original = ReadFileBytes(dir_ + "/" + base + ".SQD");
  ASSERT_FALSE(original.empty());

  for (const Mode& mode : kModes) {
    SCOPED_TRACE(base + " " + mode.name);

    // Each mode gets fresh copies, because links written by the previous mode would alter the
    // changed count and the bytes compared with original.
    TempDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string path = scratch.File(base);
    ASSERT_TRUE(CopyFile(dir_ + "/" + base + ".SQD", path + ".SQD"));
    ASSERT_TRUE(CopyFile(dir_ + "/" + base + ".SQI", path + ".SQI"));

    // Must come before LinkFiles, which builds its keys from these global settings; each call also
    // drops the folds of the mode before.
    InitSubjectKeys(mode.requested_length, mode.fold);
    const LinkOutcome first = LinkFiles(path, tag->text.c_str());
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.total, static_cast<int32_t>(messages->items.size()));
    EXPECT_EQ(first.changed, reply_test::SidecarChanged(sidecar, mode.name));

    // Every link word as expected, and no other byte touched.
    const std::string result = ReadFileBytes(path + ".SQD");
    reply_test::ExpectSidecarLinks(sidecar, mode.name, original, result);

    // Linking the already linked copy must find every word right, so it counts no message and
    // leaves the data file identical.
    const LinkOutcome second = LinkFiles(path, tag->text.c_str());
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.changed, 0);
    EXPECT_TRUE(ReadFileBytes(path + ".SQD") == result);
  }
}

// Each value is a file stem that needs a .json, .SQD and .SQI file in the fixtures directory.
INSTANTIATE_TEST_SUITE_P(Bases, SubjectFixturesTest, ::testing::Values("TEST0", "TEST1", "TEST2", "TEST3"));

}  // namespace
