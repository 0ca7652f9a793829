#include "config/config_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "common/memory.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "config/scratch_folder.h"
#include "support/console.h"
#include "config/skipped_areas.h"
#include "support/system.h"
#include "config/token_reader.h"
#include "log/log.h"

namespace {

// The longest value token kept.
constexpr size_t kValueSizeMax = 511;

// The table as "TAG path type" entries joined by ", ".
std::string Areas() {
  std::string out;
  for (size_t i = 0; i < gAreaTable.count; ++i) {
    AreaEntry* entry = gAreaTable.entries[i];
    if (!out.empty()) out += ", ";
    out += std::string(AreaEntryTag(entry)) + " " + AreaEntryPath(entry) + " " +
           std::to_string(AreaEntryLinkType(entry));
  }
  return out;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTokenTable();
    ResetLogState();
    ResetConfigState();
    gRunOptions = RunOptions();
  }
  void TearDown() override {
    ResetConfigState();
    ResetLogState();
    gRunOptions = RunOptions();
  }

  // Reads text as the configuration and returns the console output.
  std::string Read(const std::string& text, const char* name = "tervolan.cfg") {
    std::string path = folder_.Write(name, text);
    CaptureConsole();
    EXPECT_TRUE(ReadConfig(path.c_str()));
    return CapturedReports();
  }

  ScratchFolder folder_;
};

struct AreaCase {
  const char* name;
  bool dollar_only;
  int32_t link_type_override;  // -t; also the default it sets
  const char* text;
  const char* areas;
  int32_t default_link_type;
};

// Every case is read twice, with LF and with CR LF line ends: both must
// give the same areas and default.
TEST_F(ConfigReaderTest, RegistersAreasByKeywordsAndFlags) {
  const AreaCase kCases[] = {
      {"plain area", false, 0, "EchoArea A /b/a\n", "A /b/a 0", kLinkReply},
      {"keyword in any case", false, 0, "echoarea a /a\nECHOAREA B /b -$l4\n", "a /a 0, B /b 1", kLinkReply},
      {"leading blanks, empty lines", false, 0, "\n  \t EchoArea A /a  \n\n", "A /a 0", kLinkReply},
      {"tag without path; next line read alone", false, 0, "EchoArea A\nEchoArea B /b\n", "B /b 0",
       kLinkReply},
      {"flags on the next line belong to no area", true, 0, "EchoArea A /a\n-$ -$l1\n", "", kLinkReply},
      {"other keywords and near misses ignored", false, 0,
       "NetArea N /n\nEchoAreaX X /x\n; EchoArea Y /y\nEchoArea\n", "", kLinkReply},
      {"-$ only matters with dollarOnly", false, 0, "EchoArea A /a -$\n", "A /a 0", kLinkReply},
      {"dollarOnly wants the exact -$", true, 0, "EchoArea A /a\nEchoArea B /b -$\nEchoArea C /c -$x $\n",
       "B /b 0", kLinkReply},
      {"-$l2 with -$ under dollarOnly", true, 0, "EchoArea A /a -$l2 -$\nEchoArea B /b -$l2\n", "A /a 4",
       kLinkReply},
      {"link characters", false, 0, "EchoArea A /a -$l1\nEchoArea B /b -$l2\nEchoArea C /c -$l3\nEchoArea D /d -$l4\n",
       "A /a 3, B /b 4, C /c 2, D /d 1", kLinkReply},
      {"unknown link characters drop the area", false, 0, "EchoArea A /a -$l5\nEchoArea B /b -$lx\nEchoArea C /c -$l0\n",
       "", kLinkReply},
      {"-$L1 is not -$l1", false, 0, "EchoArea A /a -$L1\n", "A /a 0", kLinkReply},
      {"later -$l wins, bare -$l is none", false, 0, "EchoArea A /a -$l1 x -$l\nEchoArea B /b -$l4 -$l23\n",
       "A /a 0, B /b 4", kLinkReply},
      {"non-flag tokens ignored", false, 0, "EchoArea A /a foo $l1 -x -\n", "A /a 0", kLinkReply},
      {"-0 drops the area and the rest of its line", false, 0,
       "EchoArea A /a -$ -0\nEchoArea B /b -0x -$\nEchoArea C /c -$l1 -0 EchoArea D /d\n", "", kLinkReply},
      {"LinkType applies when areas are processed", false, 0,
       "LinkType Flat\nEchoArea A /a\nLinkType subj\nEchoArea B /b\n", "A /a 0, B /b 0", kLinkSubj},
      {"unknown LinkType removes areas without their own type", false, 0,
       "EchoArea A /a\nEchoArea K /k -$l4\nEchoArea L /l\nLinkType Bogus\nEchoArea B /b\nEchoArea C /c -$l3\n"
       "LinkType REPLY\nEchoArea D /d\n",
       "K /k 1, C /c 2, D /d 0", kLinkReply},
      {"LinkType without value", false, 0, "LinkType Subj\nLinkType\nEchoArea A /a\n", "A /a 0", kLinkSubj},
      {"-t makes LinkType lines inert", false, kLinkFlat,
       "EchoArea A /a\nLinkType Bogus\nEchoArea B /b\nLinkType Subj\n", "A /a 0, B /b 0", kLinkFlat},
  };
  for (const AreaCase& c : kCases) {
    for (bool crlf : {false, true}) {
      ResetConfigState();
      gRunOptions = RunOptions();
      gRunOptions.dollarOnly = c.dollar_only;
      gRunOptions.linkTypeOverride = c.link_type_override;
      if (c.link_type_override != 0) DefaultLinkType = c.link_type_override;
      Read(crlf ? WithCrLf(c.text) : std::string(c.text));
      EXPECT_EQ(Areas(), c.areas) << c.name << (crlf ? " (CR LF)" : " (LF)");
      EXPECT_EQ(DefaultLinkType, c.default_link_type) << c.name << (crlf ? " (CR LF)" : " (LF)");
    }
  }
}

// The area lines that name no area to link are kept by tag, so that a
// program asked for one can say what it is.
TEST_F(ConfigReaderTest, KeepsTheTagsOfAreaLinesItDoesNotLink) {
  Read("NetArea NETMAIL /n -$\nbadarea Bad /b\nDUPEAREA dupe /d\nLocalArea Local.Talk /l\n"
       "EchoArea OLD.ECHO /o -$ -0\nEchoArea LINKED /e\nNetArea NETMAIL /other\nNetArea\n");
  EXPECT_EQ(Areas(), "LINKED /e 0");
  struct Kept {
    const char* asked;
    const char* tag;
    const char* text;
  };
  for (const Kept& k : {Kept{"netmail", "NETMAIL", "is a NetArea; only EchoArea lines are linked"},
                        Kept{"BAD", "Bad", "is a BadArea; only EchoArea lines are linked"},
                        Kept{"Dupe", "dupe", "is a DupeArea; only EchoArea lines are linked"},
                        Kept{"local.talk", "Local.Talk", "is a LocalArea; only EchoArea lines are linked"},
                        Kept{"old.echo", "OLD.ECHO", "is a passthrough area"}}) {
    SkippedKind kind;
    const char* tag = FindSkippedArea(k.asked, &kind);
    ASSERT_NE(tag, nullptr) << k.asked;
    EXPECT_STREQ(tag, k.tag);
    EXPECT_STREQ(SkippedAreaText(kind), k.text) << k.asked;
  }
  SkippedKind kind;
  EXPECT_EQ(FindSkippedArea("LINKED", &kind), nullptr);
  EXPECT_EQ(FindSkippedArea("/n", &kind), nullptr);
  ResetConfigState();
  EXPECT_EQ(FindSkippedArea("NETMAIL", &kind), nullptr);
}

TEST_F(ConfigReaderTest, OverlongTagOrPathRegistersNothing) {
  // The longest tag and path kept are registered; one character more is
  // refused with a report, the rest of its line is skipped, and the next
  // line is read as usual.
  const std::string tag(kAreaTagMax, 't');
  const std::string path = "/" + std::string(kAreaPathMax - 1, 'p');
  EXPECT_EQ(Read("EchoArea " + tag + " " + path + "\n"), "");
  EXPECT_EQ(Areas(), tag + " " + path + " 0");
  ResetConfigState();
  EXPECT_EQ(Read("EchoArea " + tag + "u /real/path -$l2\nEchoArea B /b\n"),
            "! Area tag too long: " + tag + "\n");
  EXPECT_EQ(Areas(), "B /b 0");
  ResetConfigState();
  EXPECT_EQ(Read("EchoArea A " + path + "q -$l2\nEchoArea B /b\n"), "! Area path too long: " + path + "\n");
  EXPECT_EQ(Areas(), "B /b 0");
}

TEST_F(ConfigReaderTest, LogLevelTakesTheLeadingNumber) {
  const struct {
    const char* value;
    int level;
  } kCases[] = {
      {"5", 5},           {"+7", 7},           {"-3", -3},          {"12abc", 12},
      {"abc", 0},         {"-", 0},            {"0009", 9},         {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : kCases) {
    LogLevel = 8;
    Read(std::string("LogLevel ") + c.value + " ignored\n");
    EXPECT_EQ(LogLevel, c.level) << c.value;
  }
  LogLevel = 8;
  Read("LogLevel\nLOGLEVELSHOW\n");
  EXPECT_EQ(LogLevel, 8);
  EXPECT_TRUE(LogLevelShow);
}

TEST_F(ConfigReaderTest, LogFileTakesEffectForLaterReports) {
  std::string log = folder_.Path("run.log");
  std::string missing = folder_.Path("missing.cfg");
  std::string console = Read("LogFile " + log + "\nInclude " + missing + "\nEchoArea A /a\n");
  EXPECT_EQ(std::string(LogFile), log);
  std::string report = "! Cannot open file " + missing + " (" + ErrorNumber(2) + ")";
  EXPECT_EQ(console, report + "\n");
  std::string written = ScratchFolder::Read(log);
  EXPECT_NE(written.find(report + kTextLineEnd), std::string::npos) << written;
  // A missing included file does not stop the including one.
  EXPECT_EQ(Areas(), "A /a 0");
}

TEST_F(ConfigReaderTest, OverlongLogFileIsRefused) {
  // The longest path kept, and one character more; the refusal keeps the
  // previous LogFile, which receives the report.
  std::string fits = folder_.path() + "/";
  fits += std::string(kLogFileMax - fits.size(), 'f');
  Read("LogFile " + fits + "\n");
  EXPECT_EQ(std::string(LogFile), fits);
  std::string too_long = fits + "g";
  std::string console = Read("LogFile " + too_long + "\n");
  std::string report = "! LogFile path too long: " + too_long;
  EXPECT_EQ(console, report + "\n");
  EXPECT_EQ(std::string(LogFile), fits);
  EXPECT_NE(ScratchFolder::Read(fits).find(report + kTextLineEnd), std::string::npos);
}

TEST_F(ConfigReaderTest, OverlongIncludeIsRefused) {
  // "./" steps make a path of any length to one file: the longest path
  // kept is read; with one character more, its first 511 still name the
  // file, yet the line is refused and the next one read.
  folder_.Write("sub.cfg", "EchoArea B /b\n");
  const std::string tail = "sub.cfg";
  std::string fits = folder_.path() + "/";
  while (fits.size() + tail.size() + 2 <= kValueSizeMax) fits += "./";
  fits += std::string(kValueSizeMax - fits.size() - tail.size(), '/') + tail;
  ASSERT_EQ(fits.size(), kValueSizeMax);
  // (Windows opens no path longer than 259 characters.)
  if (!kWindowsBuild) {
    EXPECT_EQ(Read("Include " + fits + "\nEchoArea A /a\n"), "");
    EXPECT_EQ(Areas(), "B /b 0, A /a 0");
    ResetConfigState();
  }
  // The report shows the part kept, as far as a report line reaches.
  const std::string console = Read("Include " + fits + "x more\nEchoArea A /a\n");
  const std::string report = "! Include path too long: " + fits;
  ASSERT_GT(console.size(), 200u);
  EXPECT_EQ(console, report.substr(0, console.size() - 1) + "\n");
  EXPECT_EQ(Areas(), "A /a 0");
}

TEST_F(ConfigReaderTest, MissingFileIsReportedAndFalse) {
  std::string path = folder_.Path("none.cfg");
  CaptureConsole();
  EXPECT_FALSE(ReadConfig(path.c_str()));
  EXPECT_EQ(CapturedReports(), "! Cannot open file " + path + " (" + ErrorNumber(2) + ")\n");
}

TEST_F(ConfigReaderTest, IncludeReadsInPlaceAndMayRepeat) {
  std::string sub = folder_.Write("sub.cfg", "EchoArea B /b\r\nLogLevel 3\r\n");
  std::string console =
      Read("EchoArea A /a\nInclude " + sub + " trailing words\nEchoArea C /c\ninclude " + sub + "\n");
  EXPECT_EQ(console, "");
  EXPECT_EQ(Areas(), "A /a 0, B /b 0, C /c 0, B /b 0");
  EXPECT_EQ(LogLevel, 3);
}

TEST_F(ConfigReaderTest, IncludeLeadingBackIsSkipped) {
  // a includes itself and b; b includes a under another spelling.
  std::string a = folder_.Path("a.cfg");
  std::string a_again = folder_.path() + "/./a.cfg";
  std::string b = folder_.Write("b.cfg", "EchoArea B /b\nInclude " + a_again + "\nEchoArea B2 /b2\n");
  folder_.Write("a.cfg", "EchoArea A /a\nInclude " + a + "\nInclude " + b + "\nEchoArea A2 /a2\n");
  CaptureConsole();
  EXPECT_TRUE(ReadConfig(a.c_str()));
  EXPECT_EQ(CapturedReports(),
            "! Recursive Include of " + a + " skipped\n! Recursive Include of " + a_again + " skipped\n");
  EXPECT_EQ(Areas(), "A /a 0, B /b 0, B2 /b2 0, A2 /a2 0");
}

TEST_F(ConfigReaderTest, IncludeChainStopsAtTheDepthLimit) {
  // f0 includes f1, ..., each one registers an area before and after.
  const int kFiles = kIncludeDepthMax + 4;
  for (int i = 0; i < kFiles; ++i) {
    std::string n = std::to_string(i);
    folder_.Write("f" + n + ".cfg", "EchoArea T" + n + " /t\nInclude " + folder_.Path("f" + std::to_string(i + 1) + ".cfg") +
                                        "\nEchoArea U" + n + " /u\n");
  }
  CaptureConsole();
  EXPECT_TRUE(ReadConfig(folder_.Path("f0.cfg").c_str()));
  EXPECT_EQ(CapturedReports(),
            "! Include nested too deeply: " + folder_.Path("f" + std::to_string(kIncludeDepthMax) + ".cfg") + "\n");
  ASSERT_EQ(gAreaTable.count, 2u * kIncludeDepthMax);
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[kIncludeDepthMax - 1]), ("T" + std::to_string(kIncludeDepthMax - 1)).c_str());
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[kIncludeDepthMax]), ("U" + std::to_string(kIncludeDepthMax - 1)).c_str());
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[2 * kIncludeDepthMax - 1]), "U0");
  // Nothing of the refused level stays behind: a fresh read works normally.
  ResetConfigState();
  Read("Include " + folder_.Path(std::string("f") + std::to_string(kFiles - 1) + ".cfg") + "\n");
  EXPECT_EQ(gAreaTable.count, 2u);
}

using ConfigReaderDeathTest = ConfigReaderTest;

// Out of memory for the record (first allocation) or for the table's
// storage (second) ends the program with code 2 after the report.
TEST_F(ConfigReaderDeathTest, OutOfMemoryEndsTheProgram) {
  std::string path = folder_.Write("tervolan.cfg", "EchoArea A /a\n");
  for (int countdown : {0, 1}) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          SetAllocationFailureCountdown(countdown);
          ReadConfig(path.c_str());
        },
        ::testing::ExitedWithCode(2), "! Not enough memory")
        << "countdown " << countdown;
  }
}

}  // namespace
