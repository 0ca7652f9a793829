// The thread viewer as a sysop runs it: on the example configuration before
// and after linking, on links some other program broke, on missing and
// damaged bases, and beside other programs that lock the base.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#include "base/squish_layout.h"
#include "e2e/driver_support.h"
#include "platform/file.h"
#include "support/system.h"

namespace {

ProgramResult RunThreads(const TempDir& dir, const std::vector<std::string>& args, bool merge_stderr = false) {
  ProgramOptions options;
  options.working_dir = dir.path();
  options.merge_stderr = merge_stderr;
  return RunProgram(TERVOLAN_THREADS_BINARY, args, options);
}

class ThreadsViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string examples = std::string(TERVOLAN_SOURCE_DIR) + "/examples";
    std::error_code error;
    std::filesystem::copy(examples, dir_.path(), std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
  }
  TempDir dir_;
};

const char kSysopTree[] =
    "SYSOP.TALK: 7 messages in 1 thread, linked as TimEd (configured)\n"
    "  bases/sysop.SQD\n"
    "\n"
    "1  2026-03-01 00:00  Moderator    Rules of this area\n"
    "2  2026-03-01 10:11    Anna Berg    Re: Rules of this area\n"
    "3  2026-03-01 10:30      Moderator    Re: Rules of this area\n"
    "6  2026-03-01 12:00        Anna Berg    Re: Rules of this area\n"
    "4  2026-03-01 11:00    Ivan Petrov  Re: Rules of this area\n"
    "5  2026-03-01 11:15      Moderator    Re: Rules of this area\n"
    "7  2026-03-02 09:09    Olaf Lind    Re: Rules of this area\n";

TEST_F(ThreadsViewerTest, ShowsTheExampleAreasAsLinkedAndWritesNothing) {
  // Before linking every message stands alone: no link is wrong, but the
  // area is not linked as tervolan would link it.
  ProgramResult r = RunThreads(dir_, {"tervolan.cfg", "sysop.talk", "--check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "SYSOP.TALK: message 1 is not linked as TimEd would link it: replies[0] 0 -> 2, replies[1] 0 -> 4, "
            "replies[2] 0 -> 7\n"
            "SYSOP.TALK: message 2 is not linked as TimEd would link it: replyto 0 -> 1, replies[0] 0 -> 3\n"
            "SYSOP.TALK: message 3 is not linked as TimEd would link it: replyto 0 -> 2, replies[0] 0 -> 6\n"
            "SYSOP.TALK: message 4 is not linked as TimEd would link it: replyto 0 -> 1, replies[0] 0 -> 5\n"
            "SYSOP.TALK: message 5 is not linked as TimEd would link it: replyto 0 -> 4\n"
            "SYSOP.TALK: message 6 is not linked as TimEd would link it: replyto 0 -> 3\n"
            "SYSOP.TALK: message 7 is not linked as TimEd would link it: replyto 0 -> 1\n"
            "SYSOP.TALK: 7 messages are not linked as TimEd would link them\n"
            "SYSOP.TALK: 7 messages, 0 wrong links, 7 not linked (TimEd, configured)\n");
  r = RunThreads(dir_, {"tervolan.cfg", "SYSOP.TALK"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.substr(0, r.output.find("\n\n")),
            "SYSOP.TALK: 7 messages in 7 threads, shown as TimEd (configured)\n"
            "  bases/sysop.SQD\n"
            "7 messages are not linked as TimEd would link them");
  // The configuration names a log file; the viewer writes no log.
  struct stat st;
  EXPECT_NE(stat(dir_.File("tervolan.log").c_str(), &st), 0) << "the viewer wrote the log file";

  ASSERT_EQ(e2e::RunTervolan(dir_, {"tervolan.cfg", "-q"}).exit_code, 1);
  const std::string sqd = ReadFileBytes(dir_.File("bases/sysop.SQD"));
  const std::string log = ReadFileBytes(dir_.File("tervolan.log"));
  // The bases only readable: the viewer opens them for reading only.
  for (const char* name : {"bases/sysop.SQD", "bases/sysop.SQI", "bases/general.SQD", "bases/general.SQI",
                           "bases/chat.SQD", "bases/chat.SQI"}) {
    ASSERT_EQ(chmod(dir_.File(name).c_str(), 0444), 0);
  }

  r = RunThreads(dir_, {"tervolan.cfg", "SYSOP.TALK"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kSysopTree);
  r = RunThreads(dir_, {"tervolan.cfg", "FIDO.GENERAL", "LOCAL.CHAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "FIDO.GENERAL: 8 messages in 3 threads, linked as Reply (configured)\n"
            "  bases/general.SQD\n"
            "\n"
            "1  2026-03-03 09:12  Ivan Petrov  Tossing on Linux\n"
            "2  2026-03-03 11:40  Anna Berg    Re: Tossing on Linux\n"
            "3  2026-03-03 12:05  Ivan Petrov  Re: Tossing on Linux\n"
            "5  2026-03-03 14:02  Anna Berg    Re: Tossing on Linux\n"
            "7  2026-03-03 16:20  Olaf Lind    Re: Tossing on Linux\n"
            "\n"
            "4  2026-03-03 13:30  Olaf Lind    Point numbers\n"
            "6  2026-03-03 15:45  Mark Stone   Re: Point numbers\n"
            "\n"
            "8  2026-03-04 08:01  Mark Stone   Re: Nodelist\n"
            "\n"
            "LOCAL.CHAT: 6 messages in 2 threads, linked as Subj (configured)\n"
            "  bases/chat.SQD\n"
            "\n"
            "1  2026-03-05 18:00  Ivan Petrov  Weekend meeting\n"
            "2  2026-03-05 18:30  Anna Berg    Re: Weekend meeting\n"
            "4  2026-03-05 19:10  Mark Stone   RE: Weekend meeting\n"
            "6  2026-03-05 21:00  Anna Berg    Re: Re: Weekend meeting\n"
            "\n"
            "3  2026-03-05 19:00  Olaf Lind    Old modems\n"
            "5  2026-03-05 20:00  Ivan Petrov  Re: Old modems\n");
  r = RunThreads(dir_, {"--check", "tervolan.cfg", "SYSOP.TALK", "FIDO.GENERAL", "LOCAL.CHAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "SYSOP.TALK: 7 messages, the links are sound (TimEd, configured)\n"
            "FIDO.GENERAL: 8 messages, the links are sound (Reply, configured)\n"
            "LOCAL.CHAT: 6 messages, the links are sound (Subj, configured)\n");
  // A base given by its path, read as the type given.
  r = RunThreads(dir_, {"--base", "bases/sysop.sqd", "--type=t", "--keys"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "sysop (bases/sysop.SQD): 7 messages in 1 thread, linked as TimEd (--type)");
  EXPECT_NE(r.output.find("\n2  2026-03-01 10:11    Anna Berg    Re: Rules of this area\n"
                          "   MSGID 2:5020/77 65e10002  REPLY 2:5020/1 65e10001  CHRS LATIN-1 (none)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n(7 messages name no charset or an unknown one: shown as LATIN-1)\n"), std::string::npos)
      << r.output;

  EXPECT_EQ(ReadFileBytes(dir_.File("bases/sysop.SQD")), sqd);
  EXPECT_EQ(ReadFileBytes(dir_.File("tervolan.log")), log);
}

TEST_F(ThreadsViewerTest, CheckListsLinksThatAnotherProgramBroke) {
  ASSERT_EQ(e2e::RunTervolan(dir_, {"tervolan.cfg", "-q"}).exit_code, 1);
  // Break two links of the Reply area: message 3 names a message that is
  // not there, and message 5 names itself.
  std::string sqd = ReadFileBytes(dir_.File("bases/general.SQD"));
  const std::string sqi = ReadFileBytes(dir_.File("bases/general.SQI"));
  const uint16_t frame_header = Load16LE(reinterpret_cast<const uint8_t*>(sqd.data()) + kBaseFrameHeaderSizeOffset);
  for (size_t k = 0; k * kIndexRecordSize < sqi.size(); ++k) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(sqi.data()) + k * kIndexRecordSize;
    const uint32_t umsgid = Load32LE(record + kIndexUmsgidOffset);
    uint8_t* header = reinterpret_cast<uint8_t*>(&sqd[Load32LE(record) + frame_header]);
    if (umsgid == 3) Store32LE(header + kReplyToOffset, 42);
    if (umsgid == 5) Store32LE(header + kRepliesOffset, 5);
  }
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/general.SQD"), sqd));

  const ProgramResult r = RunThreads(dir_, {"tervolan.cfg", "FIDO.GENERAL", "--check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "FIDO.GENERAL: message 2: replies[0] names 3, whose replyto is 42\n"
            "FIDO.GENERAL: message 3: replyto names 42, which is no message of the area\n"
            "FIDO.GENERAL: message 5 names itself in replies[0]\n"
            "FIDO.GENERAL: message 7: replyto names 5, whose replies[0] is 5\n"
            "FIDO.GENERAL: message 3 is not linked as Reply would link it: replyto 42 -> 2\n"
            "FIDO.GENERAL: message 5 is not linked as Reply would link it: replies[0] 5 -> 7\n"
            "FIDO.GENERAL: 2 messages are not linked as Reply would link them\n"
            "FIDO.GENERAL: 8 messages, 4 wrong links, 2 not linked (Reply, configured)\n");
}

// The first line of each listing block: the heading.
std::string Heading(const std::string& output) { return output.substr(0, output.find('\n')); }

TEST_F(ThreadsViewerTest, SaysWhetherTheAreaIsLinkedAndAsWhat) {
  // Not linked yet: with --base no link type's words are found.
  ProgramResult r = RunThreads(dir_, {"--base", "bases/sysop"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Heading(r.output), "sysop: 7 messages in 7 threads, shown as Reply, not linked by any link type");
  r = RunThreads(dir_, {"--check", "--base", "bases/sysop"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("\nsysop: not linked by any link type\nsysop: 7 messages are not linked as Reply would link them\n"
                          "sysop: 7 messages, 0 wrong links, 7 not linked (Reply, default)\n"),
            std::string::npos)
      << r.output;

  ASSERT_EQ(e2e::RunTervolan(dir_, {"tervolan.cfg", "-q"}).exit_code, 1);
  // Linked: the type is found from the words. FIDO.GENERAL has no answer
  // to a missing message, so Flat would write the same words as Reply: the
  // first of the fixed order is named.
  struct Found {
    const char* base;
    const char* heading;
  };
  for (const Found& f : {Found{"bases/sysop", "sysop (bases/sysop.SQD): 7 messages in 1 thread, linked as TimEd (found)"},
                         Found{"bases/general.sqd", "general (bases/general.SQD): 8 messages in 3 threads, linked as Reply (found)"},
                         Found{"bases/chat", "chat (bases/chat.SQD): 6 messages in 2 threads, linked as Subj (found)"}}) {
    r = RunThreads(dir_, {"--base", f.base});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Heading(r.output), f.heading);
    r = RunThreads(dir_, {"--base", f.base, "--check"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }

  // Linked with another type than the one asked for: listed as asked, and
  // said so; --check finds every message TimEd would link otherwise.
  r = RunThreads(dir_, {"--base", "bases/sysop", "-t", "Reply"});
  EXPECT_EQ(r.output.substr(0, r.output.find("\n\n")),
            "sysop (bases/sysop.SQD): 7 messages in 3 threads, shown as Reply (--type)\n"
            "5 messages are not linked as Reply would link them");
  r = RunThreads(dir_, {"--check", "-tt", "tervolan.cfg", "FIDO.GENERAL"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "FIDO.GENERAL: message 1 is not linked as TimEd would link it: replies[1] 0 -> 7\n"
            "FIDO.GENERAL: message 5 is not linked as TimEd would link it: replies[0] 7 -> 0\n"
            "FIDO.GENERAL: message 7 is not linked as TimEd would link it: replyto 5 -> 1\n"
            "FIDO.GENERAL: 3 messages are not linked as TimEd would link them\n"
            "FIDO.GENERAL: 8 messages, 0 wrong links, 3 not linked (TimEd, --type)\n");
}

TEST_F(ThreadsViewerTest, FailuresAndTheirExitCodes) {
  ASSERT_EQ(e2e::RunTervolan(dir_, {"tervolan.cfg", "-q"}).exit_code, 1);
  std::string damaged = ReadFileBytes(dir_.File("bases/chat.SQD"));
  damaged[256] = 'X';  // the first frame's id
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/chat.SQD"), damaged));
  ASSERT_TRUE(WriteFileBytes(dir_.File("other.cfg"),
                             "NetArea NETMAIL bases/netmail -$\nBadArea BAD bases/bad\ndupearea Dupes bases/dupe\n"
                             "LocalArea LOCAL bases/local\nEchoArea JAM.AREA bases/jam -$ -b Jam\n"
                             "EchoArea MSG.AREA bases/msgs -$ -b Msg\nEchoArea BOTH bases/both\n"));
  // A Jam base whose header file is too short for its base header.
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/jam.JHR"), "JAM"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/jam.JDX"), ""));
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/jam.JDT"), ""));
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/both.jhr"), "JAM"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("bases/both.SQD"), ReadFileBytes(dir_.File("bases/chat.SQD"))));
  std::filesystem::create_directory(dir_.File("bases/msgs"));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string output;  // standard output and standard error
  };
  const Case kCases[] = {
      {{"missing.cfg", "A"}, 3, "! Cannot open file missing.cfg (" + ErrorNumber(2) + ")\n"},
      {{"tervolan.cfg", "NO.SUCH"}, 3, "! No area named NO.SUCH in tervolan.cfg\n"},
      // -0 in the configuration: the area is not one the tool links.
      {{"tervolan.cfg", "old.archive"}, 3, "! OLD.ARCHIVE is a passthrough area\n"},
      // Area lines that are not EchoArea lines, and areas whose path holds
      // another kind of base.
      {{"other.cfg", "netmail", "BAD", "Dupes", "LOCAL"}, 3,
       "! NETMAIL is a NetArea; only EchoArea lines are linked\n"
       "! BAD is a BadArea; only EchoArea lines are linked\n"
       "! Dupes is a DupeArea; only EchoArea lines are linked\n"
       "! LOCAL is a LocalArea; only EchoArea lines are linked\n"},
      {{"other.cfg", "JAM.AREA", "MSG.AREA"}, 4, "! Message base of JAM.AREA is damaged\n! MSG.AREA is a *.MSG folder\n"},
      {{"other.cfg", "BOTH"}, 4, "! Both a Squish and a Jam base at bases/both\n"},
      {{"--base", "bases/jam.jhr"}, 4, "! Message base of jam is damaged\n"},
      {{"--base", "bases/none"}, 4, "! Cannot open file bases/none.SQD (" + ErrorNumber(2) + ")\n"},
      // The configuration's LogLevel 9 shows the detail too.
      {{"tervolan.cfg", "LOCAL.CHAT"}, 4,
       "! Message base of LOCAL.CHAT is damaged\n! Bad frame for message with umsgid=1 at offset 0x00000100\n"},
      // The worst result of several areas decides.
      {{"--check", "tervolan.cfg", "LOCAL.CHAT", "SYSOP.TALK", "NO.SUCH"}, 4,
       "! Message base of LOCAL.CHAT is damaged\n! Bad frame for message with umsgid=1 at offset 0x00000100\n"
       "SYSOP.TALK: 7 messages, the links are sound (TimEd, configured)\n"
       "! No area named NO.SUCH in tervolan.cfg\n"},
      {{"tervolan.cfg"}, 2,
       "tervolan-threads: an area tag is needed after the configuration\n"
       "Try 'tervolan-threads --help' for more information.\n"},
      {{"--version"}, 0, "tervolan-threads (Tervolan) 2.0\n"},
  };
  for (const Case& c : kCases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    const ProgramResult r = RunThreads(dir_, c.args, true);
    EXPECT_EQ(r.exit_code, c.exit_code) << joined;
    EXPECT_EQ(r.output, c.output) << joined;
  }
  const ProgramResult help = RunThreads(dir_, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output.compare(0, 48, "Usage: tervolan-threads [OPTION]... CONFIG AREA."), 0) << help.output;
}

// On a terminal (a pseudo-terminal made by script(1), whose size is unset,
// so 80 columns are assumed) the listing is coloured and cut; NO_COLOR
// turns the colours off; in a pipe there are neither.
TEST_F(ThreadsViewerTest, ColoursAndCutsOnlyOnATerminal) {
  if (kWindowsBuild) GTEST_SKIP() << "the terminal is made with script(1), a POSIX program";
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/script to make a terminal with";
  ASSERT_EQ(e2e::RunTervolan(dir_, {"tervolan.cfg", "-q"}).exit_code, 1);
  // Long enough to be cut at 80 columns.
  const std::string command = std::string(TERVOLAN_THREADS_BINARY) + " --keys tervolan.cfg SYSOP.TALK";
  struct Case {
    std::vector<std::string> environment;
    bool colour;
  };
  for (const Case& c : {Case{{"NO_COLOR="}, true}, Case{{"NO_COLOR=1"}, false}}) {
    ProgramOptions options;
    options.working_dir = dir_.path();
    options.environment = c.environment;
    const ProgramResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("\x1b[33m2\x1b[0m  2026-03-01 10:11") != std::string::npos, c.colour) << r.output;
    EXPECT_EQ(r.output.find('\x1b') != std::string::npos, c.colour) << r.output;
    // Every line fits 80 columns once the colour codes are left out.
    size_t start = 0;
    for (size_t end; (end = r.output.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = r.output.substr(start, end - start);
      for (size_t esc; (esc = line.find('\x1b')) != std::string::npos;) line.erase(esc, line.find('m', esc) - esc + 1);
      EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(r.output.find("MSGID 2:5020/1042 65e10004  REPLY 2:5020/1 65e10001"), std::string::npos) << r.output;
  }
  const ProgramResult pipe = RunThreads(dir_, {"--keys", "tervolan.cfg", "SYSOP.TALK"});
  EXPECT_EQ(pipe.output.find('\x1b'), std::string::npos);
}

// The columns a line of UTF-8 text takes: one a character.
size_t Columns(const std::string& line) {
  size_t columns = 0;
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

// A TimEd tree as tervolan links it, with the longest names and
// subjects a header holds, eleven answers to its first message (two more
// than its replies slots hold), a chain of answers twelve deep below the
// first of them, and Cyrillic subjects in CP866 and KOI8-R.
TestBase WideTree(std::vector<std::string>* from) {
  TestBase base;
  auto add = [&](uint32_t umsgid, uint32_t replyto, const std::string& name, const std::string& subject,
                 const std::string& control) {
    TestMessage m;
    m.umsgid = umsgid;
    m.replyto = replyto;
    m.subject = subject;
    // The keys that make tervolan's TimEd write the same tree.
    m.control = "\x01MSGID: 2:5030/1 " + std::to_string(1000 + umsgid) + control;
    if (replyto != 0) m.control += "\x01REPLY: 2:5030/1 " + std::to_string(1000 + replyto);
    m.text = "text\r";
    base.messages.push_back(m);
    from->push_back(name);
  };
  add(1, 0, std::string(35, 'N'), std::string(71, 'S'), "");
  for (uint32_t u = 2; u <= 12; ++u) {
    add(u, 1, "Answerer number " + std::to_string(u), "Re: " + std::string(67, 's'), "");
  }
  for (uint32_t u = 13; u <= 24; ++u) {
    add(u, u == 13 ? 2 : u - 1, "Deep " + std::to_string(u), "Re: deep", "");
  }
  add(25, 0, "Sergey Ivanov", "\x82\xae\xaf\xe0\xae\xe1 \xaf\xae binkd", "\x01" "CHRS: CP866 2");
  add(26, 25, "Olga", "Re: \xf7\xcf\xd0\xd2\xcf\xd3", "\x01" "CHRS: koi8-r 2");
  // The words of a TimEd tree; the parent of eleven lists its first nine.
  for (TestMessage& m : base.messages) {
    uint32_t slot = 0;
    for (const TestMessage& a : base.messages) {
      if (a.replyto == m.umsgid && slot < 9) m.replies[slot++] = a.umsgid;
    }
  }
  return base;
}

TEST(ThreadsViewerWidthTest, NoLineIsWiderThanTheTerminal) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<std::string> from;
  BuiltBase built = BuildBase(WideTree(&from));
  for (size_t m = 0; m < from.size(); ++m) {
    std::memcpy(&built.sqd[built.header_offset[m] + kFromOffset], from[m].data(), from[m].size());
  }
  ASSERT_TRUE(WriteBase(dir.File("a.wide.tree.of.many.answers"), built));
  const std::string privet_cp866 = "\xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81 \xd0\xbf\xd0\xbe binkd";
  const std::string privet_koi8 = "Re: \xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81";

  for (unsigned width : {80u, 132u}) {
    SCOPED_TRACE(std::to_string(width) + " columns");
    ProgramOptions options;
    options.working_dir = dir.path();
    // COLUMNS empty counts as unset: 80 in a pipe. The C locale's ASCII
    // says nothing of the terminal: UTF-8.
    options.environment = {width == 80 ? "COLUMNS=" : "COLUMNS=132", "LC_ALL=C"};
    for (const char* keys : {"", "--keys"}) {
      std::vector<std::string> args = {"--base", "a.wide.tree.of.many.answers"};
      if (keys[0] != '\0') args.push_back(keys);
      const ProgramResult r = RunProgram(TERVOLAN_THREADS_BINARY, args, options);
      ASSERT_EQ(r.exit_code, 0) << r.output;
      size_t widest = 0;
      size_t start = 0;
      std::vector<std::string> lines;
      for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(r.output.substr(start, end - start));
        EXPECT_LE(Columns(lines.back()), width) << lines.back();
        widest = std::max(widest, Columns(lines.back()));
      }
      // Cut at 80; at 132 the long lines are whole.
      if (width == 80) {
        EXPECT_EQ(widest, width);
      } else {
        EXPECT_GT(widest, 100u);
      }
      ASSERT_GE(lines.size(), 4u);
      const std::string counts = "26 messages in 2 threads, linked as TimEd (found)";
      if (width == 80) {
        EXPECT_EQ(lines[0], "a.wide.tree.of.many.answers: " + counts);
        EXPECT_EQ(lines[1], "  a.wide.tree.of.many.answers.SQD");
      } else {
        EXPECT_EQ(lines[0], "a.wide.tree.of.many.answers (a.wide.tree.of.many.answers.SQD): " + counts);
      }
      // The legend, and the two answers that no slot names marked.
      EXPECT_NE(r.output.find("\n* not in the parent's replies: readers that follow replies[] will not list it\n"),
                std::string::npos);
      EXPECT_NE(r.output.find("\n11  -                 * Answerer number~  Re: sss"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("\n12  -                 * Answerer number~  Re: sss"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("\n10  -                   Answerer number~  Re: sss"), std::string::npos) << r.output;
      // The sender is cut with a mark; the subjects are decoded.
      EXPECT_NE(r.output.find("\n 1  -                 NNNNNNNNNNNNNNN~  SSSS"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("Sergey Ivanov     " + privet_cp866 + "\n"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("  Olga              " + privet_koi8 + "\n"), std::string::npos) << r.output;
      if (keys[0] != '\0') {
        EXPECT_NE(r.output.find(privet_koi8 + "\n    MSGID 2:5030/1 00001026  REPLY 2:5030/1 00001025  CHRS KOI8-R\n"),
                  std::string::npos)
            << r.output;
      }
    }
  }
}

// A base of many messages, so that the listing fills a pipe.
TestBase ManyMessages(uint32_t count) {
  TestBase base;
  for (uint32_t u = 1; u <= count; ++u) {
    TestMessage m;
    m.umsgid = u;
    m.subject = "Message number " + std::to_string(u);
    m.text = "text\r";
    base.messages.push_back(m);
  }
  return base;
}

TEST(ThreadsViewerLockTest, TheSharedLockIsHeldOnlyWhileTheBaseIsRead) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(e2e::WriteTestBase(dir.File("BIG"), ManyMessages(3000)));
  const std::string sqd = dir.File("BIG.SQD");

  // Another program holds the data file for update: the viewer waits out
  // the retries and gives up with a sharing violation.
  {
    uint32_t error = 0;
    const NativeHandle held = PlatformOpenExisting(sqd.c_str(), FileAccess::kUpdate, &error);
    ASSERT_NE(held, kInvalidHandle);
    const ProgramResult r = RunThreads(dir, {"--base", sqd}, true);
    PlatformClose(held);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.output, "! Cannot open file " + sqd + " (" + ErrorNumber(32) + ")\n");
  }

  // The listing (far more than a pipe holds) is written after the base is
  // let go: while the viewer waits for its output to be read, the base can
  // be had for update.
  ProgramOptions options;
  options.working_dir = dir.path();
  RunningProgram running;
  ASSERT_TRUE(StartProgram(TERVOLAN_THREADS_BINARY, {"--base", sqd}, options, &running));
  NativeHandle free_again = kInvalidHandle;
  for (int attempt = 0; attempt < 600 && free_again == kInvalidHandle; ++attempt) {
    uint32_t error = 0;
    free_again = PlatformOpenExisting(sqd.c_str(), FileAccess::kUpdate, &error);
    if (free_again == kInvalidHandle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Still blocked on its full output pipe, so it has not ended.
#if defined(_WIN32)
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(running.process), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the viewer ended before its output was read";
#else
  int status = 0;
  EXPECT_EQ(waitpid(static_cast<pid_t>(running.process), &status, WNOHANG), 0)
      << "the viewer ended before its output was read";
#endif
  EXPECT_NE(free_again, kInvalidHandle) << "the base stayed locked while the listing was written";
  PlatformClose(free_again);
  const ProgramResult r = FinishProgram(&running, 60000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_GT(r.output.size(), 65536u * 2);
  EXPECT_NE(r.output.find("\n3000  -                   Message number 3000\n"), std::string::npos);
}

}  // namespace
