// ProcessArea in the test process: the area command before (or instead of)
// linking, the choice of linker, the progress-line flag and the path the
// entry is left with.
#include "driver/process_area.h"

#include <gtest/gtest.h>

#include <string>

#include "base/scratch.h"
#include "command/command_template.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "link/kludge_scanner.h"
#include "link/subject_key.h"
#include "log/log.h"
#include "support/console.h"
#include "support/system.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

// Two messages whose subjects agree once "Re:" is removed, without message
// ids: subject linking chains them, reply linking finds nothing.
TestBase SameSubjectPair() {
  TestBase base;
  TestMessage first;
  first.umsgid = 1;
  first.subject = "Weather";
  TestMessage second;
  second.umsgid = 2;
  second.subject = "Re: Weather";
  base.messages = {first, second};
  return base;
}

// The same pair answering by message ids, with subjects that differ.
TestBase ReplyPair() {
  TestBase base = SameSubjectPair();
  base.messages[0].control = "\x01MSGID: 1:2/3 00000001";
  base.messages[0].subject = "Alpha";
  base.messages[1].control = "\x01MSGID: 1:2/3 00000002\x01REPLY: 1:2/3 00000001";
  base.messages[1].subject = "Beta";
  return base;
}

class ProcessAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    DefaultLinkType = kLinkReply;
    ReleaseScratch();
    BuildKludgeTable();
    InitSubjectKeys(0, false);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    for (AreaEntry* e : entries_) FreeAreaEntry(e);
    DefaultLinkType = kLinkReply;
    ReleaseScratch();
    ResetLogState();
  }

  AreaEntry* Entry(const char* tag, const std::string& name, int32_t link_type = kLinkNone) {
    AreaEntry* e = NewAreaEntry(tag, dir_.File(name).c_str(), link_type);
    EXPECT_NE(nullptr, e);
    entries_.push_back(e);
    return e;
  }

  // Runs ProcessArea and returns what it printed on standard output; what
  // it printed on standard error is kept in err_.
  std::string Process(AreaEntry* entry, AreaOutcome* result, const CommandTemplate* command = nullptr,
                      bool link_after_command = true) {
    ConsoleCapture console;
    *result = ProcessArea(entry, command, link_after_command);
    err_ = console.err();
    return console.out();
  }

  // Runs ProcessArea and checks both streams against the expected console.
  void ExpectProcess(AreaEntry* entry, AreaOutcome* result, const Console& expected) {
    const std::string out = Process(entry, result);
    ExpectConsole(out, err_, expected);
  }

  TempDir dir_;
  std::vector<AreaEntry*> entries_;
  std::string err_;
};

TEST_F(ProcessAreaTest, TheLinkTypeChoosesTheLinker) {
  struct Case {
    int32_t entry_type;
    int32_t default_type;
    bool subject_linked;  // else reply-linked
  };
  const Case cases[] = {
      {kLinkNone, kLinkSubj, true},  {kLinkSubj, kLinkReply, true},  {kLinkReply, kLinkSubj, false},
      {kLinkNone, kLinkReply, false}, {kLinkTimEd, kLinkSubj, false}, {kLinkNone, kLinkNone, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string subj = "subj" + std::to_string(n);
    const std::string reply = "reply" + std::to_string(n);
    ++n;
    ASSERT_TRUE(WriteBase(dir_.File(subj), BuildBase(SameSubjectPair())));
    ASSERT_TRUE(WriteBase(dir_.File(reply), BuildBase(ReplyPair())));
    DefaultLinkType = c.default_type;
    AreaOutcome result = AreaOutcome::kUnchanged;
    EXPECT_EQ(c.subject_linked ? "Linking S: 2 of 2\n" : "Linking S: 0 of 2\n",
              Process(Entry("S", subj, c.entry_type), &result));
    EXPECT_EQ(c.subject_linked ? AreaOutcome::kRelinked : AreaOutcome::kUnchanged, result);
    EXPECT_EQ(c.subject_linked ? "Linking R: 0 of 2\n" : "Linking R: 2 of 2\n",
              Process(Entry("R", reply, c.entry_type), &result));
    EXPECT_EQ(c.subject_linked ? AreaOutcome::kUnchanged : AreaOutcome::kRelinked, result);
  }
}

TEST_F(ProcessAreaTest, TheProgressLineFlagFollowsTheConsole) {
  ASSERT_TRUE(WriteBase(dir_.File("good"), BuildBase(ReplyPair())));
  AreaOutcome result = AreaOutcome::kUnchanged;
  EXPECT_EQ("Linking GOOD: 2 of 2\n", Process(Entry("GOOD", "good"), &result));
  EXPECT_FALSE(ProgressLineOpen);

  // A failure's report ends the line and clears the flag.
  ExpectProcess(Entry("NONE", "none"), &result,
                Console().Open("Linking NONE").Report("! Cannot open file " + dir_.File("none") + ".SQD (" +
                                                      ErrorNumber(2) + ")"));
  EXPECT_EQ(AreaOutcome::kFailed, result);
  EXPECT_FALSE(ProgressLineOpen);

  BuiltBase bad = BuildBase(ReplyPair());
  bad.sqd[bad.frame_offset[1]] = 0;
  ASSERT_TRUE(WriteBase(dir_.File("bad"), bad));
  ExpectProcess(Entry("BAD", "bad"), &result, Console().Open("Linking BAD").Report("! Message base of BAD is damaged"));
  EXPECT_EQ(AreaOutcome::kFailed, result);
  EXPECT_FALSE(ProgressLineOpen);

  gRunOptions.quiet = true;
  ASSERT_TRUE(WriteBase(dir_.File("quiet"), BuildBase(ReplyPair())));
  EXPECT_EQ("", Process(Entry("QUIET", "quiet"), &result));
  EXPECT_EQ(AreaOutcome::kRelinked, result);
  EXPECT_FALSE(ProgressLineOpen);

  // With -q a failure shows only where it has a stream of its own.
  ExpectProcess(Entry("GONE", "gone"), &result,
                Console(true).Open("Linking GONE").Report("! Cannot open file " + dir_.File("gone") + ".SQD (" +
                                                          ErrorNumber(2) + ")"));
  EXPECT_EQ(AreaOutcome::kFailed, result);
  EXPECT_FALSE(ProgressLineOpen);
}

TEST_F(ProcessAreaTest, ThePathKeepsTheLastExtension) {
  ASSERT_TRUE(WriteBase(dir_.File("lower"), BuildBase(ReplyPair()), ".sqd", ".sqi"));
  AreaOutcome result = AreaOutcome::kUnchanged;
  AreaEntry* linked = Entry("LOWER", "lower");
  Process(linked, &result);
  // Where letter case does not tell names apart, the upper-case spelling
  // finds the files.
  EXPECT_EQ(dir_.File("lower") + (kWindowsBuild ? ".SQI" : ".sqi"), AreaEntryPath(linked));
  AreaEntry* missing = Entry("MISSING", "missing");
  Process(missing, &result);
  EXPECT_EQ(dir_.File("missing") + ".SQD", AreaEntryPath(missing));
}

// The kind of base decides what becomes of the area before anything is
// opened: a folder is no failure, a path with two bases links neither.
TEST_F(ProcessAreaTest, TheKindOfBaseDecidesBeforeAnythingIsOpened) {
  BuiltBase built = BuildBase(ReplyPair());
  ASSERT_TRUE(WriteBase(dir_.File("both"), built));
  ASSERT_TRUE(WriteFileBytes(dir_.File("both.jhr"), std::string("JAM\0", 4)));
  AreaOutcome result = AreaOutcome::kUnchanged;
  ExpectProcess(Entry("BOTH", "both"), &result,
                Console().Open("Linking BOTH").Report("! Both a Squish and a Jam base at " + dir_.File("both")));
  EXPECT_EQ(AreaOutcome::kFailed, result);
  EXPECT_EQ(built.sqd, ReadFileBytes(dir_.File("both.SQD")));

  ASSERT_TRUE(MakeFolder(dir_.File("netmail")));
  EXPECT_EQ("", Process(Entry("NETMAIL", "netmail"), &result));
  EXPECT_EQ(AreaOutcome::kNotLinked, result);
  EXPECT_FALSE(ProgressLineOpen);
}

class AreaCommandTest : public ProcessAreaTest {
 protected:
  // A command that copies the area's data file before anything else
  // touches it: cp <path>.SQD <folder>/copy-<tag>.
  void SetUp() override {
    ProcessAreaTest::SetUp();
    const std::string source = "%p.SQD";
    const std::string target = dir_.File("copy-%a");
    const char* rest[] = {source.c_str(), target.c_str()};
    // On Windows one word, the command line as typed.
    const std::string windows_command = "cmd /c copy /b " + source + " " + target + " >NUL";
    CommandWords words;
    words.first = kWindowsBuild ? windows_command.c_str() : "/bin/cp";
    words.rest = rest;
    words.rest_count = kWindowsBuild ? 0 : 2;
    command_ = NewCommandTemplate(words);
    ASSERT_NE(nullptr, command_);
  }
  void TearDown() override {
    FreeCommandTemplate(command_);
    ProcessAreaTest::TearDown();
  }
  CommandTemplate* command_ = nullptr;
};

TEST_F(AreaCommandTest, CommandOnlyRunsTheCommandAndTouchesNothing) {
  BuiltBase built = BuildBase(ReplyPair());
  ASSERT_TRUE(WriteBase(dir_.File("area"), built));
  AreaOutcome result = AreaOutcome::kRelinked;
  EXPECT_EQ("", Process(Entry("AREA", "area"), &result, command_, false));
  EXPECT_EQ(AreaOutcome::kUnchanged, result);
  EXPECT_FALSE(ProgressLineOpen);
  EXPECT_EQ(built.sqd, ReadFileBytes(dir_.File("copy-AREA")));
  EXPECT_EQ(built.sqd, ReadFileBytes(dir_.File("area.SQD")));
}

TEST_F(AreaCommandTest, TheCommandRunsBeforeTheAreaIsLinked) {
  BuiltBase built = BuildBase(ReplyPair());
  ASSERT_TRUE(WriteBase(dir_.File("area"), built));
  AreaOutcome result = AreaOutcome::kUnchanged;
  EXPECT_EQ("Linking AREA: 2 of 2\n", Process(Entry("AREA", "area"), &result, command_, true));
  EXPECT_EQ(AreaOutcome::kRelinked, result);
  EXPECT_EQ(built.sqd, ReadFileBytes(dir_.File("copy-AREA")));
  EXPECT_NE(built.sqd, ReadFileBytes(dir_.File("area.SQD")));
}

}  // namespace
