// Subject linking through the whole program: the fixture bases linked by
// subject with the default key settings, with -p and with -s40; a second
// run that finds nothing to do; -ts for areas without a link type of their
// own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/driver_support.h"
#include "link/reply_test_util.h"
#include "support/fixtures.h"
#include "support/sidecar_json.h"

namespace {

using e2e::kBanner;
using e2e::RunTervolan;

const char* const kBases[] = {"TEST0", "TEST1", "TEST2", "TEST3"};

struct ModeCase {
  std::vector<std::string> switches;
  const char* type_name;  // the sidecar's name of the expectations
};

class SubjectLinkingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    log_ = dir_.File("tervolan.log");
  }

  TempDir dir_;
  std::string log_;
};

TEST_F(SubjectLinkingRun, FixtureBasesLinkedBySubject) {
  if (!HaveFixtures()) GTEST_SKIP() << "fixture bases not found in " << FixturesDir() << " (TERVOLAN_FIXTURES_DIR)";
  std::vector<JsonValue> sidecars;
  for (const char* base : kBases) {
    JsonValue sidecar;
    std::string error;
    ASSERT_TRUE(ReadJsonFile(FixturesDir() + "/" + base + ".json", &sidecar, &error)) << error;
    sidecars.push_back(sidecar);
  }
  const ModeCase modes[] = {{{}, "Subj"}, {{"-p"}, "Subj -p"}, {{"-s40"}, "Subj -s40"}, {{"-p", "-s15"}, "Subj -p"}};
  int run = 0;
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(mode.type_name);
    // Fresh copies for every mode, in a folder of their own.
    const std::string folder = dir_.File("run" + std::to_string(run++));
    ASSERT_TRUE(MakeFolder(folder));
    std::string config = "LogFile " + log_ + "\n";
    std::vector<std::string> originals;
    for (const char* base : kBases) {
      const std::string to = folder + "/" + base;
      ASSERT_TRUE(CopyFile(FixturesDir() + "/" + base + ".SQD", to + ".SQD"));
      ASSERT_TRUE(CopyFile(FixturesDir() + "/" + base + ".SQI", to + ".SQI"));
      originals.push_back(ReadFileBytes(to + ".SQD"));
      config += std::string("EchoArea ") + base + " " + to + " -$l2\n";
    }
    const std::string config_path = folder + "/tervolan.cfg";
    ASSERT_TRUE(WriteFileBytes(config_path, config));
    std::vector<std::string> args = {config_path};
    args.insert(args.end(), mode.switches.begin(), mode.switches.end());

    ProgramResult r = RunTervolan(dir_, args);
    EXPECT_EQ(r.exit_code, 1);
    std::string expected_output = std::string(kBanner) + "Linking areas\n";
    std::string second_output = expected_output;
    for (size_t i = 0; i < sizeof kBases / sizeof kBases[0]; ++i) {
      SCOPED_TRACE(kBases[i]);
      const std::string total = std::to_string(sidecars[i].Find("messages")->items.size());
      expected_output += std::string("Linking ") + kBases[i] + ": " +
                         std::to_string(reply_test::SidecarChanged(sidecars[i], mode.type_name)) + " of " + total + "\n";
      second_output += std::string("Linking ") + kBases[i] + ": 0 of " + total + "\n";
      reply_test::ExpectSidecarLinks(sidecars[i], mode.type_name, originals[i],
                                     ReadFileBytes(folder + "/" + kBases[i] + ".SQD"));
    }
    EXPECT_EQ(r.output, expected_output);

    // A second run with the same settings changes nothing.
    r = RunTervolan(dir_, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, second_output);
  }
}

// -ts makes Subj the default: areas without a link type of their own are
// linked by subject, an area with its own type keeps it.
TEST_F(SubjectLinkingRun, DefaultLinkTypeFromTheCommandLine) {
  const std::string by_subject = dir_.File("bysubj");
  const std::string by_reply = dir_.File("byreply");
  // Answers by subject only, and by MSGID/REPLY with subjects that differ.
  ASSERT_TRUE(e2e::WriteTestBase(by_subject, e2e::SubjectPair()));
  TestBase replies = e2e::ReplyPair();
  replies.messages[1].subject = "Something else";
  ASSERT_TRUE(e2e::WriteTestBase(by_reply, replies));
  const std::string config = dir_.File("tervolan.cfg");
  ASSERT_TRUE(WriteFileBytes(config, "LogFile " + log_ + "\nEchoArea SUBJ " + by_subject + "\nEchoArea REPL " +
                                         by_reply + " -$l1\n"));
  const ProgramResult r = RunTervolan(dir_, {config, "-ts"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(kBanner) + "Linking areas\nLinking SUBJ: 2 of 2\nLinking REPL: 2 of 2\n");
  const BuiltBase built = BuildBase(e2e::SubjectPair());
  const std::string subj = ReadFileBytes(by_subject + ".SQD");
  EXPECT_EQ(ReadLinks(subj, built.header_offset[0]).replies[0], 2u);
  EXPECT_EQ(ReadLinks(subj, built.header_offset[1]).replyto, 1u);
  const std::string repl = ReadFileBytes(by_reply + ".SQD");
  EXPECT_EQ(ReadLinks(repl, BuildBase(replies).header_offset[1]).replyto, 1u);

  // Without -ts the subject area is linked by MSGID/REPLY (it has none) and
  // its subject links are taken back.
  const ProgramResult again = RunTervolan(dir_, {config});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.output.find("Linking SUBJ: 2 of 2\n"), std::string::npos) << again.output;
  const std::string unlinked = ReadFileBytes(by_subject + ".SQD");
  EXPECT_EQ(ReadLinks(unlinked, built.header_offset[0]).replies[0], 0u);
  EXPECT_EQ(ReadLinks(unlinked, built.header_offset[1]).replyto, 0u);
}

}  // namespace
