// The exit codes a script decides on, and the first report of each run; the
// -k list file kept while one of its areas still waits for linking.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/driver_support.h"
#include "platform/file.h"
#include "support/system.h"

namespace {

using e2e::LogLines;
using e2e::RunTervolan;

// The first line of a text, "" for none.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class ExitCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.File("tervolan.cfg");
    log_ = dir_.File("tervolan.log");
    // GOOD gets links, LINKED has them already, BAD has no base.
    ASSERT_TRUE(WriteFileBytes(config_, "LogFile " + log_ + "\nEchoArea GOOD " + dir_.File("good") +
                                            "\nEchoArea LINKED " + dir_.File("linked") + "\nEchoArea BAD " +
                                            dir_.File("bad") + "\n"));
    WriteBases();
  }

  void WriteBases() {
    ASSERT_TRUE(e2e::WriteTestBase(dir_.File("good"), e2e::ReplyPair()));
    TestBase linked = e2e::ReplyPair();
    linked.messages[0].replies[0] = 2;
    linked.messages[1].replyto = 1;
    ASSERT_TRUE(e2e::WriteTestBase(dir_.File("linked"), linked));
  }

  std::string MissingBase(const std::string& name) {
    return "! Cannot open file " + dir_.File(name) + ".SQD (" + ErrorNumber(2) + ")";
  }

  TempDir dir_;
  std::string config_;
  std::string log_;
};

// Bit 0 says "relinked", bit 2 "an area failed"; 3 is a configuration that
// did not open, 64 a bad command line. The first report names the cause.
TEST_F(ExitCodes, EachCommandLineItsCodeAndFirstReport) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_report;  // the first line where failures go; "" for none
  };
  const std::string config = "tervolan.cfg";
  const std::vector<Case> cases = {
      {{}, 0, ""},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{config, "-fLINKED"}, 0, ""},
      {{config, "-fGOOD"}, 1, ""},
      {{"missing.cfg"}, 3, "! Cannot open file missing.cfg (" + ErrorNumber(2) + ")"},
      {{config, "-fBAD"}, 4, MissingBase("bad")},
      {{config}, 5, MissingBase("bad")},
      {{config, "-fNO.SUCH"}, 4, "! No list file or area named NO.SUCH"},
      {{config, "-kNO.SUCH"}, 4, "! No list file or area named NO.SUCH"},
      // -q leaves the failures where they have a stream of their own.
      {{config, "-q", "-fBAD"}, 4, kFailuresOnStandardError ? MissingBase("bad") : ""},
      {{config, "-x"}, 64, "! Unknown switch -x: expected -f, -k, -p, -q, -s, -t, -$ or -!"},
      {{config, "-f", "GOOD"}, 64, "! -f needs a list file or an area tag right after it, without a blank: -fNAME"},
      {{config, "-tTimEd"}, 64, "! Invalid link type -tTimEd: expected -tf, -tr, -ts or -tt"},
      {{config, "-s", "40"}, 64, "! -s needs a number right after it, without a blank: -s40"},
      {{config, "GOOD"}, 64, "! Unexpected argument GOOD: the configuration file is already tervolan.cfg"},
      {{"-q", "-fGOOD"}, 64, "! No configuration file: expected its path as an argument"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    WriteBases();
    const ProgramResult r = RunTervolan(dir_, c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output << r.error;
    if (kFailuresOnStandardError) {
      EXPECT_EQ(FirstLine(r.error), c.first_report) << r.error;
      EXPECT_EQ(("\n" + r.output).find("\n! "), std::string::npos) << "a report on standard output:\n" << r.output;
    } else {
      // One console: the first report, at a line's start or after the
      // carriage return that ends an open progress line.
      std::string first;
      for (size_t at = 0; at < r.output.size() && first.empty(); ++at) {
        const bool line_start = at == 0 || r.output[at - 1] == '\n' || r.output[at - 1] == '\r';
        if (line_start && r.output.compare(at, 2, "! ") == 0) first = FirstLine(r.output.substr(at));
      }
      EXPECT_EQ(first, c.first_report) << r.output;
    }
  }
}

// The list file is the record of the areas still to be linked: while one
// of them fails it stays as it was, and a level-1 line says so; once every
// area linked, the list goes.
TEST_F(ExitCodes, AListFileIsKeptUntilEveryAreaItSelectsIsLinked) {
  const std::string list = dir_.File("import.log");
  const std::string names = "GOOD\nBAD\n";
  ASSERT_TRUE(WriteFileBytes(list, names));

  ProgramResult r = RunTervolan(dir_, {"tervolan.cfg", "-kimport.log"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(ReadFileBytes(list), names) << "the list went while BAD still waits";
  const std::string kept = "List file import.log kept for the next run: 1 of its 2 areas failed";
  e2e::ExpectConsole(r, e2e::BannerConsole()
                            .Out("Linking areas\n")
                            .Open("Linking BAD")
                            .Report(MissingBase("bad"))
                            .Out("Linking GOOD: 2 of 2\n" + kept + "\n"));
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas", MissingBase("bad"),
                                                      "Linking GOOD: 2 of 2", kept, "End, Tervolan v2.0"}));

  // The same with -q: the list stays, the console shows only the failure.
  r = RunTervolan(dir_, {"tervolan.cfg", "-q", "-kimport.log"});
  EXPECT_EQ(r.exit_code, 4) << "GOOD is linked already";
  EXPECT_EQ(ReadFileBytes(list), names);
  e2e::ExpectConsole(r, Console(true).Report(MissingBase("bad")));

  // BAD's base arrives: the next run links both (the linked one changes
  // nothing) and deletes the list.
  ASSERT_TRUE(e2e::WriteTestBase(dir_.File("bad"), e2e::ReplyPair()));
  std::remove(log_.c_str());
  r = RunTervolan(dir_, {"tervolan.cfg", "-kimport.log"});
  EXPECT_EQ(r.exit_code, 1);
  e2e::ExpectConsole(r, e2e::BannerConsole().Out("Linking areas\nLinking BAD: 2 of 2\nLinking GOOD: 0 of 2\n"));
  EXPECT_FALSE(PlatformPathExists(list.c_str())) << "-k left the list of linked areas";
  EXPECT_EQ(LogLines(log_), (std::vector<std::string>{"", "Begin, Tervolan v2.0", "Linking areas",
                                                      "Linking BAD: 2 of 2", "End, Tervolan v2.0"}));
}

// An area with nothing this program links (a *.MSG folder) does not hold
// the list back; -f never deletes, whatever happened.
TEST_F(ExitCodes, AnAreaWithNothingToLinkLetsTheListGo) {
  ASSERT_TRUE(MakeFolder(dir_.File("netmail")));
  ASSERT_TRUE(WriteFileBytes(config_, "EchoArea GOOD " + dir_.File("good") + "\nEchoArea NETMAIL " +
                                          dir_.File("netmail") + "\nEchoArea BAD " + dir_.File("bad") + "\n"));
  const std::string list = dir_.File("areas.lst");
  ASSERT_TRUE(WriteFileBytes(list, "GOOD\nBAD\n"));
  ProgramResult r = RunTervolan(dir_, {"tervolan.cfg", "-fareas.lst"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(PlatformPathExists(list.c_str()));
  EXPECT_EQ(r.output.find("kept"), std::string::npos) << "-f keeps its list without a word";

  ASSERT_TRUE(WriteFileBytes(list, "GOOD\nNETMAIL\n"));
  r = RunTervolan(dir_, {"tervolan.cfg", "-kareas.lst"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(PlatformPathExists(list.c_str()));
}

}  // namespace
