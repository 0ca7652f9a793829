// Area processing end to end: the program run on bases in a scratch folder,
// its console output, log file, exit code, and every byte and time stamp of
// the bases afterwards.
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "base/squish_layout.h"
#include "e2e/base_e2e_util.h"
#include "support/system.h"

namespace base_e2e {
namespace {

std::string Hex8(uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(&s[0]); }

// The bytes of a regular file; "" for anything else (a FIFO would block).
std::string RegularFileBytes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return ReadFileBytes(path);
}

struct FailureCase {
  const char* name;
  // Damage done to the bytes before they are written.
  std::function<void(BuiltBase&)> edit;
  // Damage done to the files afterwards (stem: the configured path).
  std::function<void(const std::string& stem)> after;
  int log_level;
  // The reports expected right after "Linking BAD", each line ended by a
  // line feed; "@" stands for the stem, "#" for the first bad frame offset
  // in hexadecimal. An error number stands as "(%2)": the number and, on
  // POSIX, its reason.
  std::string expect;
  std::string absent;  // text that must not appear (empty: nothing)
};

class AreaFailureTest : public AreaRunTest {
 protected:
  void RunCase(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    BuiltBase bad = BuildBase(TwoMessageThread());
    const std::string bad_offset = Hex8(bad.frame_offset[1]);
    if (c.edit) c.edit(bad);
    const std::string stem = Stem(c.name);
    ASSERT_TRUE(WriteBase(stem, bad));
    if (c.after) c.after(stem);
    const std::string sqd_before = RegularFileBytes(stem + ".SQD");
    const std::string sqi_before = RegularFileBytes(stem + ".SQI");
    AgeFile(stem + ".SQD");
    const long long sqd_time = ModificationTime(stem + ".SQD");
    BuiltBase good = Write(std::string(c.name) + "-good", TwoMessageThread());
    Configure({{"BAD", c.name}, {"GOOD", std::string(c.name) + "-good"}},
              "LogLevel " + std::to_string(c.log_level) + "\n");

    ProgramResult r = Run();

    std::string expect = c.expect;
    for (size_t at; (at = expect.find('@')) != std::string::npos;) expect.replace(at, 1, stem);
    for (size_t at; (at = expect.find('#')) != std::string::npos;) expect.replace(at, 1, bad_offset);
    for (size_t at; (at = expect.find("(%")) != std::string::npos;) {
      const size_t end = expect.find(')', at);
      expect.replace(at, end + 1 - at, "(" + ErrorNumber(std::stoul(expect.substr(at + 2, end - at - 2))) + ")");
    }
    // The report ends the open progress line; the next area follows on a
    // line of its own.
    Console console;
    console.Open("Linking BAD");
    for (size_t start = 0, end; (end = expect.find('\n', start)) != std::string::npos; start = end + 1) {
      console.Report(expect.substr(start, end - start));
    }
    console.Out("Linking GOOD: 2 of 2\n");
    ExpectConsoleHas(r, console);
    if (!c.absent.empty()) ExpectLacks(r.output + r.error, c.absent);
    ExpectLacks(r.output, "Linking BAD:");
    // One area failed, the other was relinked.
    EXPECT_EQ(5, r.exit_code);
    // Nothing of the broken base changed, not even its time.
    EXPECT_EQ(sqd_before, RegularFileBytes(stem + ".SQD"));
    EXPECT_EQ(sqi_before, RegularFileBytes(stem + ".SQI"));
    EXPECT_EQ(sqd_time, ModificationTime(stem + ".SQD"));
    // The reports reach the log; the failed area's progress text does not.
    const std::string log = Log();
    ExpectContains(log, expect.substr(0, expect.find('\n')));
    ExpectLacks(log, "Linking BAD");
    ExpectContains(log, LogLine("Linking GOOD: 2 of 2"));
  }
};

TEST_F(AreaFailureTest, EachFailureIsReportedOnceAndLeavesTheBaseAlone) {
  const FailureCase cases[] = {
      {"missing-data", nullptr, [](const std::string& s) { std::remove((s + ".SQD").c_str()); }, 8,
       "! Cannot open file @.SQD (%2)\n", ""},
      {"data-is-folder", nullptr,
       [](const std::string& s) {
         std::remove((s + ".SQD").c_str());
         MakeFolder(s + ".SQD");
       },
       8, "! Cannot open file @.SQD (%" + std::to_string(kFolderOpenError) + ")\n", ""},
      {"data-is-fifo", nullptr,
       [](const std::string& s) {
         std::remove((s + ".SQD").c_str());
         MakeFifo(s + ".SQD");
       },
       8, "! Cannot open file @.SQD (%6)\n", ""},
      {"empty-data", [](BuiltBase& b) { b.sqd.clear(); }, nullptr, 8, "! Error reading file @.SQD\n", ""},
      {"missing-index", nullptr, [](const std::string& s) { std::remove((s + ".SQI").c_str()); }, 8,
       "! Cannot open file @.SQI (%2)\n", ""},
      {"short-index", [](BuiltBase& b) { b.sqi.pop_back(); }, nullptr, 8,
       "! Error reading index file @.SQI\n", ""},
      {"huge-count", [](BuiltBase& b) { Store32LE(Bytes(b.sqd) + kBaseMessageCountOffset, 0x7FFFFFFF); },
       nullptr, 8, "! Error reading index file @.SQI\n", ""},
      {"frame-header-size-0", [](BuiltBase& b) { Store16LE(Bytes(b.sqd) + kBaseFrameHeaderSizeOffset, 0); },
       nullptr, 8, "! Message base of BAD is damaged\n", ""},
      {"bad-frame-id", [](BuiltBase& b) { b.sqd[b.frame_offset[1] + 2] = 'X'; }, nullptr, 8,
       "! Message base of BAD is damaged\n", "Bad frame"},
      {"bad-frame-id-detail", [](BuiltBase& b) { b.sqd[b.frame_offset[1] + 2] = 'X'; }, nullptr, 9,
       "! Message base of BAD is damaged\n! Bad frame for message with umsgid=2 at offset 0x#\n", ""},
      {"frame-beyond-end",
       [](BuiltBase& b) { Store32LE(Bytes(b.sqi) + 12 + kIndexFrameOffsetOffset, b.sqd.size() + 4096); },
       nullptr, 8, "! Error reading BAD. Area is possibly damaged\n", ""},
      {"frame-offset-negative",
       [](BuiltBase& b) { Store32LE(Bytes(b.sqi) + 12 + kIndexFrameOffsetOffset, 0x80000010u); }, nullptr, 8,
       "! Error reading BAD. Area is possibly damaged\n", ""},
      {"header-past-end", [](BuiltBase& b) { b.sqd.resize(b.frame_offset[1] + 28 + 200); }, nullptr, 8,
       "! Error reading BAD. Area is possibly damaged\n", ""},
      {"control-past-end",
       [](BuiltBase& b) {
         Store32LE(Bytes(b.sqd) + b.frame_offset[1] + kFrameControlLengthOffset,
                   static_cast<uint32_t>(b.sqd.size()));
       },
       nullptr, 8, "! Error reading BAD. Area is possibly damaged\n", ""},
      {"data-shorter-than-header", [](BuiltBase& b) { b.sqd.resize(10); }, nullptr, 8,
       "! Error reading BAD. Area is possibly damaged\n", ""},
  };
  for (const FailureCase& c : cases) {
    if (kWindowsBuild && std::string(c.name) == "data-is-fifo") continue;  // no FIFOs there
    RunCase(c);
  }
}

TEST_F(AreaRunTest, LinksAndLogsAndStampsTheDataFile) {
  BuiltBase built = Write("area", TwoMessageThread());
  AgeFile(Stem("area") + ".SQD");
  const std::string sqi_before = ReadFileBytes(Stem("area") + ".SQI");
  Configure({{"ECHO.AREA", "area"}});

  ProgramResult r = Run();
  ExpectContains(r.output, "Linking ECHO.AREA: 2 of 2\n");
  EXPECT_EQ(1, r.exit_code);
  const std::string sqd = ReadFileBytes(Stem("area") + ".SQD");
  EXPECT_EQ(2u, ReadLinks(sqd, built.header_offset[0]).replies[0]);
  EXPECT_EQ(1u, ReadLinks(sqd, built.header_offset[1]).replyto);
  // Only the link words changed.
  std::string expected = built.sqd;
  Store32LE(Bytes(expected) + built.header_offset[0] + kRepliesOffset, 2);
  Store32LE(Bytes(expected) + built.header_offset[1] + kReplyToOffset, 1);
  EXPECT_EQ(expected, sqd);
  EXPECT_EQ(sqi_before, ReadFileBytes(Stem("area") + ".SQI"));
  EXPECT_GT(ModificationTime(Stem("area") + ".SQD"), kAgedTime);
  // The log line carries the timestamp prefix "DD Mon YY  HH:MM:SS ".
  const std::string log = Log();
  const size_t at = log.find(LogLine("Linking ECHO.AREA: 2 of 2"));
  ASSERT_NE(std::string::npos, at) << log;
  ASSERT_GE(at, 20u);
  EXPECT_EQ("  ", log.substr(at - 11, 2));
  EXPECT_EQ(':', log[at - 7]);
  EXPECT_EQ(':', log[at - 4]);
  EXPECT_EQ('\n', log[at - 21]);

  // A second run finds nothing to change: no stamp, no log line.
  AgeFile(Stem("area") + ".SQD");
  ProgramResult again = Run();
  ExpectContains(again.output, "Linking ECHO.AREA: 0 of 2\n");
  EXPECT_EQ(0, again.exit_code);
  EXPECT_EQ(sqd, ReadFileBytes(Stem("area") + ".SQD"));
  EXPECT_EQ(kAgedTime, ModificationTime(Stem("area") + ".SQD"));
  const std::string log_after = Log();
  EXPECT_EQ(log_after.find("Linking ECHO.AREA: 2 of 2"), log_after.rfind("Linking ECHO.AREA"));
}

// A close of the written data file that fails (a network file system may
// report a failed write only then) leaves the area not relinked: the
// failure is reported, no result is logged and the exit code does not
// count the area; the next area is processed as usual.
TEST_F(AreaRunTest, AFailedCloseAfterWritingBackIsAnUpdateError) {
  Write("area", TwoMessageThread());
  TestBase linked = TwoMessageThread();
  linked.messages[0].replies[0] = 2;
  linked.messages[1].replyto = 1;
  Write("next", linked);
  Configure({{"ECHO.AREA", "area"}, {"NEXT", "next"}});
  const ProgramResult r = Run({}, TERVOLAN_SEAMED_BINARY, {"TERVOLAN_TEST_FAIL_CLOSE=ECHO.AREA"});
  ExpectConsoleHas(
      r, Console().Open("Linking ECHO.AREA").Report("! Error updating area ECHO.AREA").Out("Linking NEXT: 0 of 2\n"));
  EXPECT_EQ(4, r.exit_code);
  const std::string log = Log();
  ExpectContains(log, LogLine("! Error updating area ECHO.AREA"));
  ExpectLacks(log, "Linking ECHO.AREA:");
}

TEST_F(AreaRunTest, QuietRunPrintsNoProgressButLogsTheResult) {
  Write("area", TwoMessageThread());
  Configure({{"QUIET.AREA", "area"}});
  ProgramResult r = Run({"-q"});
  EXPECT_EQ("", r.output);
  EXPECT_EQ("", r.error);
  EXPECT_EQ(1, r.exit_code);
  ExpectContains(Log(), LogLine("Linking QUIET.AREA: 2 of 2"));
}

TEST_F(AreaRunTest, AnEmptyBaseNeedsNoIndex) {
  BuiltBase built = Write("empty", TestBase());
  std::remove((Stem("empty") + ".SQI").c_str());
  AgeFile(Stem("empty") + ".SQD");
  Configure({{"EMPTY", "empty"}});
  ProgramResult r = Run();
  ExpectContains(r.output, "Linking EMPTY: 0 of 0\n");
  ExpectLacks(r.output + r.error, "!");
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(built.sqd, ReadFileBytes(Stem("empty") + ".SQD"));
  EXPECT_EQ(kAgedTime, ModificationTime(Stem("empty") + ".SQD"));
  ExpectLacks(Log(), "Linking EMPTY");
}

TEST_F(AreaRunTest, FindsLowerCaseFileNames) {
  struct Case {
    const char* name;
    const char* sqd;
    const char* sqi;
  };
  const Case cases[] = {{"lower", ".sqd", ".sqi"}, {"mixed1", ".sqd", ".SQI"}, {"mixed2", ".SQD", ".sqi"}};
  std::vector<std::pair<std::string, std::string>> areas;
  for (const Case& c : cases) {
    Write(c.name, TwoMessageThread(), c.sqd, c.sqi);
    areas.push_back({c.name, c.name});
  }
  Configure(areas);
  ProgramResult r = Run();
  EXPECT_EQ(1, r.exit_code);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectContains(r.output, std::string("Linking ") + c.name + ": 2 of 2\n");
    // Linked in place under the names found; nothing new was created.
    BuiltBase built = BuildBase(TwoMessageThread());
    EXPECT_EQ(1u, ReadLinks(ReadFileBytes(Stem(c.name) + c.sqd), built.header_offset[1]).replyto);
    // (On Windows the other spelling names the same file.)
    if (kWindowsBuild) continue;
    const std::string other_sqd = std::string(c.sqd) == ".sqd" ? ".SQD" : ".sqd";
    const std::string other_sqi = std::string(c.sqi) == ".sqi" ? ".SQI" : ".sqi";
    EXPECT_EQ(-1, ModificationTime(Stem(c.name) + other_sqd));
    EXPECT_EQ(-1, ModificationTime(Stem(c.name) + other_sqi));
  }
}

TEST_F(AreaRunTest, UpperCaseWinsWhenBothSpellingsExist) {
  if (kWindowsBuild) GTEST_SKIP() << "on Windows both spellings name one file";
  BuiltBase built = Write("both", TwoMessageThread());
  const std::string lower = built.sqd;
  WriteFileBytes(Stem("both") + ".sqd", lower);
  WriteFileBytes(Stem("both") + ".sqi", built.sqi);
  Configure({{"BOTH", "both"}});
  ProgramResult r = Run();
  ExpectContains(r.output, "Linking BOTH: 2 of 2\n");
  EXPECT_NE(built.sqd, ReadFileBytes(Stem("both") + ".SQD"));
  EXPECT_EQ(lower, ReadFileBytes(Stem("both") + ".sqd"));
}

TEST_F(AreaRunTest, AMissingBaseIsNamedInUpperCase) {
  Configure({{"NONE", "none"}});
  ProgramResult r = Run();
  ExpectConsoleHas(r, Console().Open("Linking NONE").Report("! Cannot open file " + Stem("none") + ".SQD (" +
                                                             ErrorNumber(2) + ")"));
  EXPECT_EQ(4, r.exit_code);
}

TEST_F(AreaRunTest, AMessageHeaderBehindALargerFrameHeaderIsLinkedThere) {
  TestBase base = TwoMessageThread();
  base.frame_header_size = 44;
  base.frame_order = {1, 0};
  BuiltBase built = Write("wide", base);
  Configure({{"WIDE", "wide"}});
  ProgramResult r = Run();
  ExpectContains(r.output, "Linking WIDE: 2 of 2\n");
  std::string expected = built.sqd;
  Store32LE(Bytes(expected) + built.header_offset[0] + kRepliesOffset, 2);
  Store32LE(Bytes(expected) + built.header_offset[1] + kReplyToOffset, 1);
  EXPECT_EQ(expected, ReadFileBytes(Stem("wide") + ".SQD"));
}

}  // namespace
}  // namespace base_e2e
