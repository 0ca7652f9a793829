// Links copies of the fixture bases written by an independent Squish
// implementation and compares every link word and the changed count with
// the expectations in their sidecars.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "link/kludge_scanner.h"
#include "link/reply_test_util.h"
#include "support/fixtures.h"
#include "support/sidecar_json.h"

namespace {

using reply_test::LinkFiles;
using reply_test::LinkOutcome;
using reply_test::ExpectSidecarLinks;
using reply_test::ReadWhole;
using reply_test::ScratchDir;
using reply_test::SidecarChanged;

struct LinkTypeCase {
  const char* name;
  int32_t value;
};
// Each name serves both as the key under by_link_type in the sidecar and as the suffix of the
// scratch copy, while the value is what the linker receives, so the two must stay paired.
const LinkTypeCase kLinkTypes[] = {{"TimEd", 1}, {"Flat", 2}, {"Reply", 3}};

class ReplyFixturesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_.CatchReports();
    BuildKludgeTable();
  }
  // The log level and log file are globals that SetUp pointed into this test's scratch folder, so
  // they must not carry over into the next test.
  void TearDown() override { ResetLogState(); }
  ScratchDir dir_;
};

TEST_P(ReplyFixturesTest, LinksAsExpected) {
  const std::string name = GetParam();
  const std::string source = FixturesDir() + "/" + name;
  std::error_code ec;
  // With an error_code, exists returns false instead of throwing, so a path that cannot be
  // examined also skips the test.
  if (!std::filesystem::exists(source + ".SQD", ec) || !std::filesystem::exists(source + ".json", ec)) {
    GTEST_SKIP() << "fixture base " << source << " not found (TERVOLAN_FIXTURES_DIR)";
  }
  JsonValue sidecar;
  std::string error;
  ASSERT_TRUE(ReadJsonFile(source + ".json", &sidecar, &error)) << source << ".json: " << error;
  const JsonValue* expected = sidecar.Find("expected");
  ASSERT_NE(expected, nullptr);
  const JsonValue* tag = expected->Find("area_tag");
  ASSERT_TRUE(tag != nullptr && tag->kind == JsonValue::Kind::kString);
  // Read once, before the loop, so that each link type starts from the same bytes; linking over
  // another type's result would alter the changed count.
  const std::string original_sqd = ReadWhole(source + ".SQD");
  const std::string original_sqi = ReadWhole(source + ".SQI");
  ASSERT_FALSE(original_sqd.empty());

  for (const LinkTypeCase& type : kLinkTypes) {
    SCOPED_TRACE(name + " " + type.name);
    const JsonValue* by_type = expected->Find("by_link_type")->Find(type.name);
    ASSERT_NE(by_type, nullptr);
    const std::string base = dir_.path() + "/" + name + "_" + type.name;
    {
      // Each temporary stream closes at the end of its statement, which flushes the copy to disk
      // before LinkFiles opens it. TEST0 under Flat becomes TEST0_Flat.SQD and TEST0_Flat.SQI.
      std::ofstream(base + ".SQD", std::ios::binary) << original_sqd;
      std::ofstream(base + ".SQI", std::ios::binary) << original_sqi;
    }
    LinkOutcome out = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(out.ok) << dir_.Log();
    EXPECT_EQ(out.changed, SidecarChanged(sidecar, type.name));
    EXPECT_EQ(out.total, static_cast<int32_t>(sidecar.Find("messages")->items.size()));
    const std::string sqd = ReadWhole(base + ".SQD");
    ExpectSidecarLinks(sidecar, type.name, original_sqd, sqd);

    // This run starts from the files just linked, where the words already hold their final values,
    // so it must count 0 changes and leave the data identical.
    const LinkOutcome again = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(ReadWhole(base + ".SQD"), sqd);
  }
}

// Each value is a file stem in the fixtures folder and gives a test of its own, so one missing
// base skips only its own case.
INSTANTIATE_TEST_SUITE_P(SmallBases, ReplyFixturesTest, ::testing::Values("TEST0", "TEST1", "TEST2", "TEST3"));

}  // namespace
