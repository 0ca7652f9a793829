// The thread viewer on Jam areas as a sysop runs it: a small base written
// here before and after tervolan links it, linked with another type, with
// link words broken by hand in each way the check looks for; and copies of
// the Jam bases the Husky tools wrote (the shared Jam fixture): twelve
// answers to one message, a self-answer and an answer pair as the Husky
// tosser's own linker leaves them, Russian subjects in CP866, a message an
// editor deleted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "e2e/driver_support.h"
#include "platform/file.h"
#include "support/fixtures.h"
#include "support/jam_writer.h"
#include "support/system.h"

namespace {

ProgramResult RunThreads(const TempDir& dir, const std::vector<std::string>& args, bool merge_stderr = false) {
  ProgramOptions options;
  options.working_dir = dir.path();
  options.merge_stderr = merge_stderr;
  // In a pipe, 80 columns; the C locale says nothing of the terminal: UTF-8.
  options.environment = {"COLUMNS=", "LC_ALL=C"};
  return RunProgram(TERVOLAN_THREADS_BINARY, args, options);
}

void PutWords(std::string* jhr, uint64_t header_offset, uint32_t reply_to, uint32_t reply_1st, uint32_t reply_next) {
  uint8_t* header = reinterpret_cast<uint8_t*>(&(*jhr)[header_offset]);
  Store32LE(header + kJamReplyToOffset, reply_to);
  Store32LE(header + kJamReply1stOffset, reply_1st);
  Store32LE(header + kJamReplyNextOffset, reply_next);
}

JamTestMessage Message(const std::string& from, const std::string& msgid, const std::string& reply,
                       const std::string& subject) {
  JamTestMessage m = JamMessage(msgid, reply, subject);
  m.subfields[0].data = from;
  return m;
}

// Eight messages, numbers 1 to 8: 2 and 3 answer 1; 4 (answering 2) was
// killed by the tosser and 6 (answering 1) deleted by an editor; 5 answers
// the deleted 4; 7 answers 2 with its keys in the FTSKLUDGE form and a
// subject in CP866; 8 answers 7 in KOI8-R. Nothing linked yet.
JamTestBase SmallJamArea() {
  JamTestBase base;
  base.messages.push_back(Message("Ivan Petrov", "2:5020/1 00000001", "", "Jam topic"));
  base.messages.push_back(Message("Anna Berg", "2:5020/2 00000002", "2:5020/1 00000001", "Re: Jam topic"));
  base.messages.push_back(Message("Olaf Lind", "2:5020/3 00000003", "2:5020/1 00000001", "Re: Jam topic"));
  base.messages.push_back(Message("Mark Stone", "2:5020/4 00000004", "2:5020/2 00000002", "Re: Jam topic"));
  base.messages.back().deleted = JamDeletion::kIndex;
  base.messages.push_back(Message("Mark Stone", "2:5020/5 00000005", "2:5020/4 00000004", "Re: Jam topic"));
  base.messages.push_back(Message("Olaf Lind", "2:5020/6 00000006", "2:5020/1 00000001", "Re: Jam topic"));
  base.messages.back().deleted = JamDeletion::kAttribute;
  JamTestMessage seventh = Message("Sergey Ivanov", "", "", "Re: \x82\xae\xaf\xe0\xae\xe1");
  seventh.subfields.push_back({kJamSubfieldKludge, "MSGID: 2:5020/7 00000007"});
  seventh.subfields.push_back({kJamSubfieldKludge, "REPLY: 2:5020/2 00000002"});
  seventh.subfields.push_back({kJamSubfieldKludge, "CHRS: CP866 2"});
  base.messages.push_back(seventh);
  JamTestMessage eighth = Message("Olga", "2:5020/8 00000008", "2:5020/7 00000007", "Re: \xf7\xcf\xd0\xd2\xcf\xd3");
  eighth.subfields.push_back({kJamSubfieldKludge, "TID: test"});
  eighth.subfields.push_back({kJamSubfieldKludge, "CHRS: koi8-r 2"});
  base.messages.push_back(eighth);
  return base;
}

const char kVopros[] = "\xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81";  // the subject decoded, UTF-8

std::string TimEdTree() {
  return std::string(
             "JAM.TEST (jam/area.jhr): 6 messages in 2 threads, linked as TimEd (configured)\n"
             "\n"
             "1  2026-12-26 02:02  Ivan Petrov    Jam topic\n"
             "2  2026-12-26 02:02    Anna Berg      Re: Jam topic\n"
             "7  2026-12-26 02:02      Sergey Ivanov  Re: ") +
         kVopros +
         "\n"
         "8  2026-12-26 02:02        Olga           Re: " +
         kVopros +
         "\n"
         "3  2026-12-26 02:02    Olaf Lind      Re: Jam topic\n"
         "\n"
         "5  2026-12-26 02:02  Mark Stone     Re: Jam topic\n";
}

class ThreadsJamViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::create_directory(dir_.File("jam"));
    built_ = BuildJamBase(SmallJamArea());
    ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_));
    ASSERT_TRUE(WriteFileBytes(dir_.File("timed.cfg"), "LinkType TimEd\nEchoArea JAM.TEST jam/area\n"));
    ASSERT_TRUE(WriteFileBytes(dir_.File("reply.cfg"), "LinkType Reply\nEchoArea JAM.TEST jam/area\n"));
  }

  // Links the base with tervolan by the configuration given.
  void Link(const char* config) { ASSERT_EQ(e2e::RunTervolan(dir_, {config, "-q"}).exit_code, 1); }

  std::string Jhr() const { return ReadFileBytes(dir_.File("jam/area.jhr")); }

  TempDir dir_;
  BuiltJamBase built_;
};

TEST_F(ThreadsJamViewerTest, UnlinkedThenLinkedByTervolanAndNothingWritten) {
  // Not linked yet: no link is wrong, but five messages are not linked as
  // Reply would link them (5, which answers a deleted message, stands
  // alone either way).
  ProgramResult r = RunThreads(dir_, {"--check", "reply.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "JAM.TEST: message 1 is not linked as Reply would link it: Reply1st 0 -> 2\n"
            "JAM.TEST: message 2 is not linked as Reply would link it: ReplyTo 0 -> 1, Reply1st 0 -> 7\n"
            "JAM.TEST: message 3 is not linked as Reply would link it: ReplyTo 0 -> 8\n"
            "JAM.TEST: message 7 is not linked as Reply would link it: ReplyTo 0 -> 2, Reply1st 0 -> 8\n"
            "JAM.TEST: message 8 is not linked as Reply would link it: ReplyTo 0 -> 7, Reply1st 0 -> 3\n"
            "JAM.TEST: 5 messages are not linked as Reply would link them\n"
            "JAM.TEST: 6 messages, 0 wrong links, 5 not linked (Reply, configured)\n");
  r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.substr(0, r.output.find("\n\n")),
            "JAM.TEST (jam/area.jhr): 6 messages in 6 threads, shown as TimEd (configured)\n"
            "5 messages are not linked as TimEd would link them");
  r = RunThreads(dir_, {"--base", "jam/area"});
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "area: 6 messages in 6 threads, shown as Reply, not linked by any link type");
  EXPECT_EQ(Jhr(), built_.jhr) << "the viewer wrote to the header file";

  Link("timed.cfg");
  const std::string jhr = Jhr();
  const std::string jdx = ReadFileBytes(dir_.File("jam/area.jdx"));
  const std::string jdt = ReadFileBytes(dir_.File("jam/area.jdt"));
  // The viewer reads bases it may not write.
  for (const char* name : {"jam/area.jhr", "jam/area.jdx", "jam/area.jdt"}) {
    ASSERT_EQ(chmod(dir_.File(name).c_str(), 0444), 0);
  }
  r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 0);
  // Every answer of a Jam list is shown, none marked: no limit of slots.
  EXPECT_EQ(r.output, TimEdTree());
  r = RunThreads(dir_, {"--check", "timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "JAM.TEST: 6 messages, the links are sound (TimEd, configured)\n");

  // The keys as the linkers read them, from the subfields or their
  // FTSKLUDGE form, and the charset each message names.
  r = RunThreads(dir_, {"--keys", "--base", "jam/area.jhr"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("(4 messages name no charset or an unknown one: shown as LATIN-1)\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Anna Berg      Re: Jam topic\n"
                          "   MSGID 2:5020/2 00000002  REPLY 2:5020/1 00000001  CHRS LATIN-1 (none)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(std::string("Sergey Ivanov  Re: ") + kVopros +
                          "\n   MSGID 2:5020/7 00000007  REPLY 2:5020/2 00000002  CHRS CP866\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(std::string("Olga           Re: ") + kVopros +
                          "\n   MSGID 2:5020/8 00000008  REPLY 2:5020/7 00000007  CHRS KOI8-R\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Jhr(), jhr);
  EXPECT_EQ(ReadFileBytes(dir_.File("jam/area.jdx")), jdx);
  EXPECT_EQ(ReadFileBytes(dir_.File("jam/area.jdt")), jdt);
}

TEST_F(ThreadsJamViewerTest, TheTypeIsFoundFromTheWords) {
  struct Case {
    const char* config;
    const char* type;
    const char* threads;
  };
  for (const Case& c : {Case{"timed.cfg", "TimEd", "2 threads"}, Case{"reply.cfg", "Reply", "2 threads"},
                        Case{"subj.cfg", "Subj", "3 threads"}}) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_));
    ASSERT_TRUE(WriteFileBytes(dir_.File("subj.cfg"), "LinkType Subj\nEchoArea JAM.TEST jam/area\n"));
    Link(c.config);
    // The stem, the header file's name, its upper-case spelling where names
    // are case-blind: all name the base.
    std::vector<std::string> paths = {"jam/area", "jam/area.jhr"};
    if (kWindowsBuild) paths.push_back("jam/area.JHR");
    for (const std::string& path : paths) {
      ProgramResult r = RunThreads(dir_, {"--base", path});
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                std::string("area (jam/area.jhr): 6 messages in ") + c.threads + ", linked as " + c.type + " (found)");
      r = RunThreads(dir_, {"--check", "--base", path});
      EXPECT_EQ(r.exit_code, 0) << r.output;
    }
  }
  // Linked with Subj, shown and checked as the configuration's TimEd: the
  // listing says so, and --check lists what TimEd would change.
  ProgramResult r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("shown as TimEd (configured)\n"
                          "5 messages are not linked as TimEd would link them\n"),
            std::string::npos)
      << r.output;
  r = RunThreads(dir_, {"--check", "timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("JAM.TEST: 5 messages are not linked as TimEd would link them\n"), std::string::npos)
      << r.output;
}

TEST_F(ThreadsJamViewerTest, UpperCaseFileNames) {
  if (kWindowsBuild) GTEST_SKIP() << "file names are case-blind on Windows";
  std::filesystem::remove_all(dir_.File("jam"));
  std::filesystem::create_directory(dir_.File("jam"));
  ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_, true));
  const ProgramResult r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find("\n\n")),
            "JAM.TEST (jam/area.JHR): 6 messages in 6 threads, shown as TimEd (configured)\n"
            "5 messages are not linked as TimEd would link them");
}

// The words tervolan's TimEd writes, broken by hand one way at a time.
TEST_F(ThreadsJamViewerTest, CheckFindsWhatWasBrokenByHand) {
  Link("timed.cfg");
  const std::string linked = Jhr();
  // Where the header of message n is: messages[n - 1] of the writer.
  auto at = [this](uint32_t number) { return built_.header_offset[number - 1]; };
  struct Words {
    uint32_t number, reply_to, reply_1st, reply_next;
  };
  struct Case {
    const char* name;
    std::vector<Words> words;
    std::vector<std::string> findings;  // the lines before the compare's
  };
  const Case kCases[] = {
      {"a ReplyTo loop", {{1, 8, 2, 0}},
       {"message 1 answers 8, whose Reply1st/ReplyNext list does not name it",
        "ReplyTo loop of 4 messages: 1 -> 8 -> 7 -> 2 -> 1"}},
      {"a self-answer, as another linker writes it", {{3, 3, 0, 0}},
       {"message 2: ReplyNext names 3, whose ReplyTo is 3, not 1", "message 3 names itself in ReplyTo"}},
      // 3 stands on the list of 1 (after 2) and says it answers 2.
      {"a ReplyNext list that disagrees with ReplyTo", {{3, 2, 0, 0}},
       {"message 2: ReplyNext names 3, whose ReplyTo is 2, not 1",
        "message 3 answers 2 but is on the Reply1st/ReplyNext list of 1"}},
      // 3 is on the list of 1 already; the list of 7 runs into it.
      {"a Reply1st naming a message that answers another", {{7, 2, 3, 0}},
       {"message 7: Reply1st names 3, whose ReplyTo is 1",
        "message 8 answers 7, whose Reply1st/ReplyNext list does not name it"}},
      {"an answer list that comes back to its start", {{3, 1, 0, 2}},
       {"message 1: its Reply1st/ReplyNext list comes back to 2"}},
      {"a ReplyNext in a message that answers none", {{5, 0, 0, 3}},
       {"message 5: ReplyNext names 3, but it answers no message of the area"}},
      {"numbers that name no live message: killed, deleted by an editor, never there",
       {{5, 4, 0, 0}, {8, 7, 6, 0}, {3, 1, 0, 99}},
       {"message 3: ReplyNext names 99, which is no live message of the area",
        "message 5: ReplyTo names 4, which is no live message of the area",
        "message 8: Reply1st names 6, which is no live message of the area"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string jhr = linked;
    for (const Words& w : c.words) PutWords(&jhr, at(w.number), w.reply_to, w.reply_1st, w.reply_next);
    ASSERT_TRUE(WriteFileBytes(dir_.File("jam/area.jhr"), jhr));
    const ProgramResult r = RunThreads(dir_, {"--check", "timed.cfg", "JAM.TEST"});
    EXPECT_EQ(r.exit_code, 1);
    std::string expected;
    for (const std::string& f : c.findings) expected += "JAM.TEST: " + f + "\n";
    // The compare follows: every message changed by hand differs from what
    // TimEd writes.
    EXPECT_EQ(r.output.substr(0, expected.size()), expected) << r.output;
    const size_t n = c.words.size();
    const std::string not_linked = "\nJAM.TEST: " + std::to_string(n) +
                                   (n == 1 ? " message is not linked as TimEd would link it\n"
                                           : " messages are not linked as TimEd would link them\n");
    EXPECT_NE(r.output.find(not_linked), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nJAM.TEST: 6 messages, " + std::to_string(c.findings.size()) + " wrong link"),
              std::string::npos)
        << r.output;
    // The listing still shows every live message once.
    const ProgramResult shown = RunThreads(dir_, {"timed.cfg", "JAM.TEST"});
    EXPECT_EQ(shown.exit_code, 0);
    for (const char* number : {"\n1  ", "\n2  ", "\n3  ", "\n5  ", "\n7  ", "\n8  "}) {
      EXPECT_EQ(shown.output.find(number), shown.output.rfind(number)) << shown.output;
      EXPECT_NE(shown.output.find(number), std::string::npos) << shown.output;
    }
    EXPECT_EQ(ReadFileBytes(dir_.File("jam/area.jhr")), jhr);
  }
  // A chain's words broken: Reply1st names a message whose ReplyTo is
  // another.
  ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_));
  Link("reply.cfg");
  std::string jhr = Jhr();
  PutWords(&jhr, at(7), 2, 3, 0);
  ASSERT_TRUE(WriteFileBytes(dir_.File("jam/area.jhr"), jhr));
  const ProgramResult r = RunThreads(dir_, {"--check", "reply.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output.substr(0, r.output.find(" is not linked")),
            "JAM.TEST: message 7: Reply1st names 3, whose ReplyTo is 8\n"
            "JAM.TEST: message 8: ReplyTo names 7, whose Reply1st is 3\n"
            "JAM.TEST: message 7");
}

TEST_F(ThreadsJamViewerTest, DamageAndBothKindsOfBase) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("jam/area.jhr"), built_.jhr.substr(0, built_.header_offset[7] + 40)));
  ProgramResult r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"}, true);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "! Message base of JAM.TEST is damaged\n");
  ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_));
  std::filesystem::remove(dir_.File("jam/area.jdx"));
  r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"}, true);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "! Cannot open file jam/area.jdx (" + ErrorNumber(2) + ")\n");
  ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), built_));
  ASSERT_TRUE(WriteFileBytes(dir_.File("jam/area.SQD"), ""));
  r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"}, true);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "! Both a Squish and a Jam base at jam/area\n");
  // An empty Jam base: a base header and no message.
  std::filesystem::remove(dir_.File("jam/area.SQD"));
  JamTestBase empty;
  ASSERT_TRUE(WriteJamBase(dir_.File("jam/area"), BuildJamBase(empty)));
  r = RunThreads(dir_, {"--check", "timed.cfg", "JAM.TEST"}, true);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "JAM.TEST: 0 messages, the links are sound (TimEd, configured)\n");
}

// A tosser writing the base holds the first byte of the header file (on
// Windows: the file without sharing writing): the viewer waits out its
// retries and gives up with a sharing violation; once it is let go, the
// viewer reads the base and holds no lock after it.
TEST_F(ThreadsJamViewerTest, TheTossersLockIsWaitedFor) {
  const std::string jhr = dir_.File("jam/area.jhr");
  uint32_t error = 0;
  NativeHandle held = PlatformOpenExistingLocked(jhr.c_str(), FileAccess::kUpdate, FileLock::kFirstByte, &error);
  ASSERT_NE(held, kInvalidHandle);
  ProgramResult r = RunThreads(dir_, {"timed.cfg", "JAM.TEST"}, true);
  PlatformClose(held);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.output, "! Cannot open file jam/area.jhr (" + ErrorNumber(32) + ")\n");
  r = RunThreads(dir_, {"--check", "timed.cfg", "JAM.TEST"});
  EXPECT_EQ(r.exit_code, 1);
  held = PlatformOpenExistingLocked(jhr.c_str(), FileAccess::kUpdate, FileLock::kFirstByte, &error);
  EXPECT_NE(held, kInvalidHandle) << "the viewer left the header file locked";
  if (held != kInvalidHandle) PlatformClose(held);
}

// Copies of the Husky tosser's bases: round 2 of the shared Jam fixture.
class ThreadsJamFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveJamFixtures()) GTEST_SKIP() << "the Jam fixture is not at " << JamFixturesDir();
    ASSERT_FALSE(dir_.path().empty());
    std::error_code error;
    std::filesystem::copy(JamFixturesDir() + "/round2", dir_.path(), std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::copy(JamFixturesDir() + "/golded/msgbase/fidotest.jhr", dir_.File("golded.jhr"), error);
    std::filesystem::copy(JamFixturesDir() + "/golded/msgbase/fidotest.jdx", dir_.File("golded.jdx"), error);
    std::filesystem::copy(JamFixturesDir() + "/golded/msgbase/fidotest.jdt", dir_.File("golded.jdt"), error);
    ASSERT_FALSE(error) << error.message();
    for (const char* type : {"TimEd", "Reply", "Subj"}) {
      ASSERT_TRUE(WriteFileBytes(dir_.File(std::string(type) + ".cfg"),
                                 std::string("LinkType ") + type +
                                     "\nEchoArea R50.CHAT msgbase/r50.chat\nEchoArea FIDOTEST msgbase/fidotest\n"
                                     "EchoArea ru.linux msgbase/ru.linux\nEchoArea GOLDED golded\n"));
    }
  }
  TempDir dir_;
};

TEST_F(ThreadsJamFixtureTest, UnlinkedLinkedAndLinkedAsAnotherType) {
  // As tossed: nothing linked. The changed counts of the fixture's TimEd
  // column are the messages not linked.
  ProgramResult r = RunThreads(dir_, {"--check", "TimEd.cfg", "R50.CHAT", "FIDOTEST", "ru.linux", "GOLDED"});
  EXPECT_EQ(r.exit_code, 1);
  for (const char* line : {"R50.CHAT: 14 messages are not linked as TimEd would link them\n",
                           "FIDOTEST: 9 messages are not linked as TimEd would link them\n",
                           "ru.linux: 8 messages are not linked as TimEd would link them\n",
                           "GOLDED: 8 messages are not linked as TimEd would link them\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
  // No link is wrong in any of them: words of 0 are no wrong links.
  size_t summaries = 0;
  for (size_t at = 0; (at = r.output.find(", 0 wrong links, ", at)) != std::string::npos; ++at) ++summaries;
  EXPECT_EQ(summaries, 4u) << r.output;

  ASSERT_EQ(e2e::RunTervolan(dir_, {"TimEd.cfg", "-q"}).exit_code, 1);
  r = RunThreads(dir_, {"--check", "TimEd.cfg", "R50.CHAT", "FIDOTEST", "ru.linux", "GOLDED"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "R50.CHAT: 15 messages, the links are sound (TimEd, configured)\n"
            "FIDOTEST: 13 messages, the links are sound (TimEd, configured)\n"
            "ru.linux: 8 messages, the links are sound (TimEd, configured)\n"
            "GOLDED: 12 messages, the links are sound (TimEd, configured)\n");
  // R50.CHAT: the eleven live answers of #1 (#5 was killed) all on its
  // list, shown, none marked; #16 answers the killed #5 and stands alone.
  r = RunThreads(dir_, {"TimEd.cfg", "R50.CHAT"});
  EXPECT_EQ(r.exit_code, 0);
  std::string numbers;
  for (size_t start = 0, end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.output.substr(start, end - start);
    if (line.size() > 20 && line[3] == ' ' && line[4] == '2') {
      // The number, then how far the sender is indented.
      numbers += line.substr(0, 2) + "/" + std::to_string(line.find_first_not_of(' ', 22) - 22) + " ";
    }
  }
  EXPECT_EQ(numbers, " 1/0  2/2  3/2 14/4  4/2  6/2  7/2  8/2  9/2 10/2 11/2 12/2 15/4 13/2 16/0 ") << r.output;
  EXPECT_EQ(r.output.find('*'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("not in the parent's replies"), std::string::npos) << r.output;
  // GOLDED: #10, deleted by the editor, is not shown.
  r = RunThreads(dir_, {"TimEd.cfg", "GOLDED"});
  EXPECT_EQ(r.output.find("\n10  "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n 9  "), std::string::npos) << r.output;

  // Found from the words; and relinked with Subj, found as Subj.
  r = RunThreads(dir_, {"--base", "msgbase/fidotest.jhr"});
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "fidotest: 13 messages in 7 threads, linked as TimEd (found)") << r.output;
  ASSERT_EQ(e2e::RunTervolan(dir_, {"Subj.cfg", "-q"}).exit_code, 1);
  r = RunThreads(dir_, {"--base", "msgbase/fidotest"});
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "fidotest: 13 messages in 4 threads, linked as Subj (found)") << r.output;
  r = RunThreads(dir_, {"--check", "TimEd.cfg", "FIDOTEST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("FIDOTEST: 8 messages are not linked as TimEd would link them\n"), std::string::npos)
      << r.output;
}

// The Husky tosser's own linker leaves the self-answer #3 as (3, 3, 14) and
// the pair #4/#5 as (5, 5, 0) and (4, 4, 6): loops, on which readers'
// thread lists hang. The check finds them. (The pair's lists agree with
// its ReplyTo words: only the ReplyTo loop is wrong there.)
TEST_F(ThreadsJamFixtureTest, TheLoopsAnotherLinkerLeaves) {
  ASSERT_EQ(e2e::RunTervolan(dir_, {"TimEd.cfg", "-q"}).exit_code, 1);
  std::string jhr = ReadFileBytes(dir_.File("msgbase/fidotest.jhr"));
  const std::string jdx = ReadFileBytes(dir_.File("msgbase/fidotest.jdx"));
  auto header = [&](uint32_t number) {
    return Load32LE(reinterpret_cast<const uint8_t*>(jdx.data()) + kJamIndexRecordSize * (number - 1) +
                    kJamIndexHdrOffsetOffset);
  };
  PutWords(&jhr, header(3), 3, 3, 14);
  PutWords(&jhr, header(4), 5, 5, 0);
  PutWords(&jhr, header(5), 4, 4, 6);
  ASSERT_TRUE(WriteFileBytes(dir_.File("msgbase/fidotest.jhr"), jhr));
  const ProgramResult r = RunThreads(dir_, {"--check", "TimEd.cfg", "FIDOTEST"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output.substr(0, r.output.find("FIDOTEST: message 3 is not linked")),
            "FIDOTEST: message 3 names itself in ReplyTo\n"
            "FIDOTEST: message 3 names itself in Reply1st\n"
            "FIDOTEST: message 3: ReplyNext names 14, but it answers no message of the area\n"
            "FIDOTEST: message 14 answers 3, whose Reply1st/ReplyNext list does not name it\n"
            "FIDOTEST: ReplyTo loop of 2 messages: 4 -> 5 -> 4\n")
      << r.output;
  EXPECT_NE(r.output.find("FIDOTEST: 3 messages are not linked as TimEd would link them\n"), std::string::npos)
      << r.output;
}

TEST_F(ThreadsJamFixtureTest, RussianSubjectsInCp866) {
  const ProgramResult r = RunThreads(dir_, {"--keys", "TimEd.cfg", "ru.linux"});
  EXPECT_EQ(r.exit_code, 0);
  // "Вопрос по binkd", from CP866 into UTF-8.
  const std::string subject =
      "\xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81 \xd0\xbf\xd0\xbe binkd";
  EXPECT_NE(r.output.find("\n5  2026-12-26 02:02  Sergey Ivanov  " + subject +
                          "\n   MSGID 2:5020/1042 6b2f2e56  REPLY -  CHRS CP866\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("shown as LATIN-1"), std::string::npos) << r.output;
}

}  // namespace
