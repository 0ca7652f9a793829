// Reply-chain linking through the whole program: the fixture bases linked
// by their configured link types, a damaged area among sound ones, and a
// second run that finds nothing to do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "e2e/driver_support.h"
#include "link/reply_test_util.h"
#include "support/fixtures.h"
#include "support/sidecar_json.h"

namespace {

using e2e::kBanner;
using e2e::RunTervolan;

// Gives -1 when stat fails, so a missing file can never match the time that SetOldTime sets.
long long ModifiedTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

// Moves the file's time far into the past. ModifiedTime counts whole seconds, so a rewrite within
// the same second as the previous one would otherwise go unnoticed. The ASSERT leaves only this
// helper; the calling test carries on after a failure.
void SetOldTime(const std::string& path) {
  struct utimbuf times;
  times.actime = 946684800;  // 2000-01-01
  times.modtime = 946684800;
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// flag and type_name must name the same link type: flag goes into the configuration, type_name
// selects the expected words and count in the sidecar.
struct AreaCase {
  const char* tag;
  const char* flag;       // the EchoArea flag choosing the link type
  const char* type_name;  // the sidecar's name of that link type
};

// TEST0 is empty; the others take TimEd, Flat and the default (Reply).
const AreaCase kAreas[] = {
    {"TEST0", "-$l4", "TimEd"},
    {"TEST1", "-$l4", "TimEd"},
    {"TEST2", "-$l3", "Flat"},
    {"TEST3", "", "Reply"},
};

// Each test writes the configuration at config_ itself and names log_ in it.
class ReplyLinkingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.File("tervolan.cfg");
    log_ = dir_.File("tervolan.log");
  }

  TempDir dir_;
  std::string config_;
  std::string log_;
};

// Three runs work on the same copies, and their order matters: the first links them, the second
// must find nothing left to change, and the third starts from the links the first one wrote.
TEST_F(ReplyLinkingRun, FixtureBasesLinkedByTheirLinkTypes) {
  if (!HaveFixtures()) GTEST_SKIP() << "fixture bases not found in " << FixturesDir() << " (TERVOLAN_FIXTURES_DIR)";
  std::string config = "LogFile " + log_ + "\nLogLevel 9\n";
  std::vector<JsonValue> sidecars;
  std::vector<std::string> originals;
  for (const AreaCase& area : kAreas) {
    const std::string from = FixturesDir() + "/" + area.tag;
    const std::string to = dir_.File(area.tag);
    ASSERT_TRUE(CopyFile(from + ".SQD", to + ".SQD"));
    ASSERT_TRUE(CopyFile(from + ".SQI", to + ".SQI"));
    JsonValue sidecar;
    std::string error;
    ASSERT_TRUE(ReadJsonFile(from + ".json", &sidecar, &error)) << error;
    sidecars.push_back(sidecar);
    // Read before the first run, because the program links the copy in place. These bytes stay the
    // reference for the third run too.
    originals.push_back(ReadFileBytes(to + ".SQD"));
    config += std::string("EchoArea ") + area.tag + " " + to + " " + area.flag + "\n";
  }
  ASSERT_TRUE(WriteFileBytes(config_, config));

  ProgramResult r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 1);
  std::string expected_output = std::string(kBanner) + "Linking areas\n";
  for (size_t i = 0; i < sizeof kAreas / sizeof kAreas[0]; ++i) {
    const AreaCase& area = kAreas[i];
    SCOPED_TRACE(area.tag);
    // The expected count depends on the link type, while the total is the number of messages the
    // sidecar lists.
    const int64_t changed = reply_test::SidecarChanged(sidecars[i], area.type_name);
    const size_t total = sidecars[i].Find("messages")->items.size();
    expected_output += std::string("Linking ") + area.tag + ": " + std::to_string(changed) + " of " +
                       std::to_string(total) + "\n";
    reply_test::ExpectSidecarLinks(sidecars[i], area.type_name, originals[i],
                                   ReadFileBytes(dir_.File(area.tag) + ".SQD"));
  }
  // The whole output is compared, so an extra warning or areas out of configuration order also
  // fail.
  EXPECT_EQ(r.output, expected_output);

  // A second run changes nothing and leaves the files' times alone.
  std::vector<std::string> linked;
  // Keeps the linked bytes, then ages the file, so that both a changed byte and a rewrite with
  // identical bytes show up after the next run.
  for (const AreaCase& area : kAreas) {
    linked.push_back(ReadFileBytes(dir_.File(area.tag) + ".SQD"));
    SetOldTime(dir_.File(area.tag) + ".SQD");
  }
  r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 0);
  expected_output = std::string(kBanner) + "Linking areas\n";
  for (size_t i = 0; i < sizeof kAreas / sizeof kAreas[0]; ++i) {
    const AreaCase& area = kAreas[i];
    expected_output += std::string("Linking ") + area.tag + ": 0 of " +
                       std::to_string(sidecars[i].Find("messages")->items.size()) + "\n";
    EXPECT_EQ(ReadFileBytes(dir_.File(area.tag) + ".SQD"), linked[i]) << area.tag;
    EXPECT_EQ(ModifiedTime(dir_.File(area.tag) + ".SQD"), 946684800) << area.tag;
  }
  EXPECT_EQ(r.output, expected_output);

  // -t sets the default link type: only TEST3, which has no link type of
  // its own, is relinked, now as Flat.
  r = RunTervolan(dir_, {config_, "-tf"});
  EXPECT_EQ(r.exit_code, 1);
  // In the order of kAreas. The first three keep the type their own flag sets; only the last entry
  // differs from type_name, Flat instead of Reply.
  const char* with_override[] = {"TimEd", "TimEd", "Flat", "Flat"};
  for (size_t i = 0; i < sizeof kAreas / sizeof kAreas[0]; ++i) {
    SCOPED_TRACE(std::string(kAreas[i].tag) + " with -tf");
    reply_test::ExpectSidecarLinks(sidecars[i], with_override[i], originals[i],
                                   ReadFileBytes(dir_.File(kAreas[i].tag) + ".SQD"));
  }
  // TEST1 already holds its TimEd links, so a count other than 0 would mean that -tf had
  // overridden the area's own flag.
  EXPECT_NE(r.output.find("Linking TEST1: 0 of 50\n"), std::string::npos) << r.output;
}

// The damaged area stands between two sound ones: A shows that links made before the failure stay,
// C that the run goes on after it.
TEST_F(ReplyLinkingRun, DamagedAreaIsReportedAndTheOthersAreLinked) {
  const std::string a = dir_.File("a");
  const std::string b = dir_.File("b");
  const std::string c = dir_.File("c");
  ASSERT_TRUE(e2e::WriteTestBase(a, e2e::ReplyPair()));
  ASSERT_TRUE(e2e::WriteTestBase(c, e2e::ReplyPair()));
  BuiltBase damaged = BuildBase(e2e::ReplyPair());
  // Flipping one bit changes the byte whatever it held. Index 1 is the second message, as the
  // offsets count from 0 and the umsgids here from 1.
  damaged.sqd[damaged.frame_offset[1]] ^= 0x01;  // frame id of umsgid 2
  ASSERT_TRUE(WriteBase(b, damaged));
  ASSERT_TRUE(WriteFileBytes(config_, "LogFile " + log_ + "\nLogLevel 9\nLinkType Flat\nEchoArea A " + a +
                                          "\nEchoArea B " + b + "\nEchoArea C " + c + "\n"));
  ProgramResult r = RunTervolan(dir_, {config_});
  EXPECT_EQ(r.exit_code, 5) << "one area failed, the others were relinked";
  EXPECT_EQ(ReadFileBytes(b + ".SQD"), damaged.sqd) << "the damaged base was written";
  for (const std::string& path : {a, c}) {
    // Built again only for its header offsets; this relies on the same messages giving the same
    // layout as the file on disk.
    const BuiltBase built = BuildBase(e2e::ReplyPair());
    const std::string sqd = ReadFileBytes(path + ".SQD");
    // The pair must point at each other: message 1 lists 2 as its first reply, and message 2 names
    // 1 as the one it answers.
    EXPECT_EQ(ReadLinks(sqd, built.header_offset[0]).replies[0], 2u) << path;
    EXPECT_EQ(ReadLinks(sqd, built.header_offset[1]).replyto, 1u) << path;
  }
  const std::string log = ReadFileBytes(log_);
  EXPECT_NE(log.find("! Message base of B is damaged"), std::string::npos) << log;
  char detail[96];
  // The offset is padded to eight upper-case hex digits, so 256 would read 0x00000100. The text
  // takes 58 characters and fits the buffer.
  std::snprintf(detail, sizeof detail, "! Bad frame for message with umsgid=2 at offset 0x%08X",
                static_cast<unsigned>(damaged.frame_offset[1]));
  EXPECT_NE(log.find(detail), std::string::npos) << log;
  EXPECT_NE(r.output.find("Linking A: 2 of 2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Linking C: 2 of 2\n"), std::string::npos) << r.output;
}

}  // namespace
