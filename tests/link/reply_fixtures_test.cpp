// Links copies of the fixture bases written by an independent Squish
// implementation and compares every link word and the changed count with
// the expectations in their sidecars.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/squish_layout.h"
#include "link/kludge_scanner.h"
#include "link/reply_test_util.h"
#include "support/sidecar_json.h"

namespace {

using reply_test::LinkFiles;
using reply_test::LinkOutcome;
using reply_test::ReadWhole;
using reply_test::ScratchDir;

std::string FixturesDir() { return std::string(TERVOLAN_FIXTURES_DIR) + "/small"; }

struct LinkTypeCase {
  const char* name;
  int32_t value;
};
const LinkTypeCase kLinkTypes[] = {{"TimEd", 1}, {"Flat", 2}, {"Reply", 3}};

class ReplyFixturesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_.CatchReports();
    BuildKludgeTable();
  }
  void TearDown() override { ResetLogState(); }
  ScratchDir dir_;
};

TEST_P(ReplyFixturesTest, LinksAsExpected) {
  const std::string name = GetParam();
  const std::string source = FixturesDir() + "/" + name;
  std::error_code ec;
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
  const JsonValue* messages = sidecar.Find("messages");
  const JsonValue* header = sidecar.Find("header");
  ASSERT_TRUE(messages != nullptr && header != nullptr && header->Find("sz_sqhdr_ofs130") != nullptr);
  const uint64_t frame_header_size = static_cast<uint64_t>(header->Find("sz_sqhdr_ofs130")->AsInt());

  const std::string original_sqd = ReadWhole(source + ".SQD");
  const std::string original_sqi = ReadWhole(source + ".SQI");
  ASSERT_FALSE(original_sqd.empty());

  // Offsets of the link words of every indexed message.
  std::vector<std::pair<uint32_t, uint64_t>> headers;  // umsgid, header offset
  for (const JsonValue& m : messages->items) {
    headers.emplace_back(static_cast<uint32_t>(m.Find("umsgid")->AsInt()),
                         static_cast<uint64_t>(m.Find("frame_offset")->AsInt()) + frame_header_size);
  }

  for (const LinkTypeCase& type : kLinkTypes) {
    SCOPED_TRACE(name + " " + type.name);
    const JsonValue* by_type = expected->Find("by_link_type")->Find(type.name);
    ASSERT_NE(by_type, nullptr);
    const std::string base = dir_.path() + "/" + name + "_" + type.name;
    {
      std::ofstream(base + ".SQD", std::ios::binary) << original_sqd;
      std::ofstream(base + ".SQI", std::ios::binary) << original_sqi;
    }
    LinkOutcome out = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(out.ok) << dir_.Log();
    EXPECT_EQ(out.changed, by_type->Find("changed")->AsInt());
    EXPECT_EQ(out.total, static_cast<int32_t>(headers.size()));

    const std::string sqd = ReadWhole(base + ".SQD");
    ASSERT_EQ(sqd.size(), original_sqd.size());
    const JsonValue* links = by_type->Find("links");
    std::vector<bool> link_byte(sqd.size(), false);
    for (const auto& [umsgid, offset] : headers) {
      const JsonValue* want = links->Find(std::to_string(umsgid));
      ASSERT_NE(want, nullptr) << "no expectation for umsgid " << umsgid;
      ASSERT_EQ(want->items.size(), 10u);
      for (int w = 0; w < 10; ++w) {
        const uint64_t at = offset + kReplyToOffset + 4 * w;
        const uint32_t got = Load32LE(reinterpret_cast<const uint8_t*>(sqd.data() + at));
        EXPECT_EQ(got, static_cast<uint32_t>(want->items[w].AsInt()))
            << "umsgid " << umsgid << (w == 0 ? " replyto" : " replies[" + std::to_string(w - 1) + "]");
        for (int b = 0; b < 4; ++b) link_byte[at + b] = true;
      }
    }
    for (size_t i = 0; i < sqd.size(); ++i) {
      if (!link_byte[i]) {
        ASSERT_EQ(sqd[i], original_sqd[i]) << "byte " << i << " outside the link words changed";
      }
    }

    const LinkOutcome again = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(ReadWhole(base + ".SQD"), sqd);
  }
}

INSTANTIATE_TEST_SUITE_P(SmallBases, ReplyFixturesTest, ::testing::Values("TEST0", "TEST1", "TEST2", "TEST3"));

}  // namespace
