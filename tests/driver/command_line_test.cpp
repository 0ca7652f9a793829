#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/area_table.h"

namespace {

// The parts of the outcome a case checks; "-" for an unset text.
struct Outcome {
  CommandLineResult result = CommandLineResult::kRun;
  std::string config = "-";
  std::string list = "-";
  bool delete_list = false;
  bool quiet = false;
  bool dollar = false;
  bool russian = false;
  int32_t link_type = 0;
  int32_t subject_length = 0;
  bool link_after = true;
  std::vector<std::string> command;
  std::string problem;
};

std::string Text(const char* p) { return p == nullptr ? "-" : p; }

// args follow the program's name; raw, when set, is the unsplit command
// line that the system handed over.
Outcome Parse(const std::vector<std::string>& args, const char* prefixes = "-", const char* raw = nullptr) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), "tervolan");
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  RunOptions options;
  CommandLine command_line;
  Outcome out;
  out.result = ParseCommandLine(static_cast<int>(storage.size()), argv.data(), raw, prefixes, &options,
                                &command_line);
  out.config = Text(options.configPath);
  out.list = Text(options.listPath);
  out.delete_list = options.deleteList;
  out.quiet = options.quiet;
  out.dollar = options.dollarOnly;
  out.russian = options.russianAsLatin;
  out.link_type = options.linkTypeOverride;
  out.subject_length = options.subjectLength;
  out.link_after = options.linkAfterCommand;
  for (size_t i = 0; i < command_line.command.count(); ++i) out.command.push_back(command_line.command.word(i));
  out.problem = command_line.problem;
  return out;
}

std::string Describe(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

TEST(ParseCommandLine, AsksForTheUsageTextOrTheVersion) {
  const std::vector<std::string> help[] = {
      {}, {"-h"}, {"-H"}, {"-?"}, {"/?"}, {"--help"}, {"cfg", "-h"}, {"cfg", "-q", "--help"},
  };
  for (const std::vector<std::string>& args : help) {
    const Outcome o = Parse(args);
    EXPECT_EQ(o.result, CommandLineResult::kHelp) << Describe(args);
    EXPECT_EQ(o.problem, "") << Describe(args);
  }
  EXPECT_EQ(Parse({"--version"}).result, CommandLineResult::kVersion);
  EXPECT_EQ(Parse({"cfg", "--version"}).result, CommandLineResult::kVersion);
  // The first argument that decides wins.
  EXPECT_EQ(Parse({"-x", "--help"}).result, CommandLineResult::kUsageError);
}

// Each bad command line stops at the first bad argument, and the problem
// line names it and what was expected.
TEST(ParseCommandLine, NamesTheFirstBadArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  const Case cases[] = {
      {{"cfg", "-q", "-tx"}, "! Invalid link type -tx: expected -tf, -tr, -ts or -tt"},
      {{"cfg", "-tff"}, "! Invalid link type -tff: expected -tf, -tr, -ts or -tt"},
      {{"cfg", "-tTimEd"}, "! Invalid link type -tTimEd: expected -tf, -tr, -ts or -tt"},
      {{"cfg", "-t"}, "! Invalid link type -t: expected -tf, -tr, -ts or -tt"},
      // A valid -t does not excuse a later invalid one.
      {{"cfg", "-tf", "-tx"}, "! Invalid link type -tx: expected -tf, -tr, -ts or -tt"},
      {{"-cA", "B"}, "! Unexpected argument B: the configuration file is already A"},
      {{"A", "B"}, "! Unexpected argument B: the configuration file is already A"},
      {{"cfg", "-"}, "! Unknown switch -: expected -f, -k, -p, -q, -s, -t, -$ or -!"},
      {{"cfg", "-x"}, "! Unknown switch -x: expected -f, -k, -p, -q, -s, -t, -$ or -!"},
      {{"cfg", "--quiet"}, "! Unknown switch --quiet: expected -f, -k, -p, -q, -s, -t, -$ or -!"},
      // A value written apart from its switch.
      {{"cfg", "-f", "SU.GENERAL"}, "! -f needs a list file or an area tag right after it, without a blank: -fNAME"},
      {{"cfg", "-K"}, "! -K needs a list file or an area tag right after it, without a blank: -KNAME"},
      {{"cfg", "-s", "40"}, "! -s needs a number right after it, without a blank: -s40"},
      {{"cfg", "-Sz"}, "! -Sz: -S needs a number right after it, without a blank: -S40"},
      {{"-c", "cfg"}, "! -c needs a configuration file right after it, without a blank: -cPATH"},
      {{"-q"}, "! No configuration file: expected its path as an argument"},
      {{"-fareas.lst", "-q"}, "! No configuration file: expected its path as an argument"},
      {{"-! echo"}, "! No configuration file: expected its path as an argument"},  // the path comes before -!
      {{"cfg", "/! echo"}, "! Unexpected argument /! echo: the configuration file is already cfg"},  // a path here
      {{"/!", "echo"}, "! Unexpected argument echo: the configuration file is already /!"},
      {{"-tx", "-tf", "cfg"}, "! Invalid link type -tx: expected -tf, -tr, -ts or -tt"},
  };
  for (const Case& c : cases) {
    const Outcome o = Parse(c.args);
    EXPECT_EQ(o.result, CommandLineResult::kUsageError) << Describe(c.args);
    EXPECT_EQ(o.problem, c.problem) << Describe(c.args);
  }
  // A very long argument is cut with the line, which stays one line.
  const std::string long_switch = "-x" + std::string(2000, 'y');
  const Outcome o = Parse({"cfg", long_switch});
  EXPECT_EQ(o.result, CommandLineResult::kUsageError);
  EXPECT_LT(o.problem.size(), kUsageProblemSize);
  EXPECT_EQ(o.problem.find('\n'), std::string::npos);
}

TEST(ParseCommandLine, ReadsSwitchesAndPath) {
  Outcome o = Parse({"/etc/fido/squish.cfg", "-q"});
  EXPECT_EQ(o.result, CommandLineResult::kRun);
  EXPECT_EQ(o.config, "/etc/fido/squish.cfg");
  EXPECT_TRUE(o.quiet);

  o = Parse({"-Quiet", "-P", "-$x", "cfg", "-S  +42", "-fareas.lst"});
  EXPECT_EQ(o.result, CommandLineResult::kRun);
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.russian);
  EXPECT_TRUE(o.dollar);
  EXPECT_EQ(o.subject_length, 42);
  EXPECT_EQ(o.list, "areas.lst");
  EXPECT_FALSE(o.delete_list);
  EXPECT_TRUE(o.link_after);
  EXPECT_TRUE(o.command.empty());
}

TEST(ParseCommandLine, LaterValuesWin) {
  Outcome o = Parse({"B", "-cA"});  // -c replaces a plain path
  EXPECT_EQ(o.result, CommandLineResult::kRun);
  EXPECT_EQ(o.config, "A");

  o = Parse({"cfg", "-tT", "-tr"});
  EXPECT_EQ(o.link_type, kLinkReply);
  EXPECT_EQ(Parse({"cfg", "-TS"}).link_type, kLinkSubj);
  EXPECT_EQ(Parse({"cfg", "-tt"}).link_type, kLinkTimEd);

  o = Parse({"cfg", "-kone", "-ftwo"});  // -f keeps deleteList from -k
  EXPECT_EQ(o.list, "two");
  EXPECT_TRUE(o.delete_list);
}

TEST(ParseCommandLine, SubjectLengthIsTheLeadingNumber) {
  struct Case {
    const char* arg;
    int32_t value;
  };
  const Case cases[] = {
      {"-s-5", -5},  {"-s0", 0},      {"-S+0", 0},        {"-s100", 100},
      {"-s 7x", 7},  {"-s\t+3", 3},   {"-s12abc34", 12},  {"-s99999999999", INT32_MAX},
      {"-s-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    Outcome o = Parse({"cfg", c.arg});
    EXPECT_EQ(o.result, CommandLineResult::kRun) << c.arg;
    EXPECT_EQ(o.subject_length, c.value) << c.arg;
  }
  EXPECT_EQ(Parse({"cfg", "-s5", "-s9"}).subject_length, 9);
}

TEST(ParseCommandLine, AreaCommandTakesTheRestOfTheArguments) {
  struct Case {
    std::vector<std::string> args;
    bool link_after;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {{"cfg", "-!", "echo", "%a", "extra"}, false, {"echo", "%a", "extra"}},
      {{"cfg", "-!echo", "%a"}, false, {"echo", "%a"}},
      {{"cfg", "-!+", "echo", "x"}, true, {"echo", "x"}},
      {{"cfg", "-!+   echo", "x"}, true, {"echo", "x"}},       // blanks after -!+ skipped
      {{"cfg", "-!   ", "echo"}, false, {"echo"}},
      {{"cfg", "-!\techo"}, false, {"\techo"}},                // only blanks are skipped
      {{"cfg", "-!"}, false, {}},                              // no words: no command
      {{"cfg", "-!+"}, true, {}},
      {{"cfg", "-!", "-q", "-tx", "more"}, false, {"-q", "-tx", "more"}},  // not examined
      {{"cfg", "-!", "a b", ""}, false, {"a b", ""}},          // words kept as passed
      {{"-q", "cfg", "-!x"}, false, {"x"}},
  };
  for (const Case& c : cases) {
    Outcome o = Parse(c.args);
    EXPECT_EQ(o.result, CommandLineResult::kRun) << Describe(c.args);
    EXPECT_EQ(o.link_after, c.link_after) << Describe(c.args);
    EXPECT_EQ(o.command, c.command) << Describe(c.args);
  }
}

TEST(ParseCommandLine, SlashPrefixWhereTheSystemHasIt) {
  // Where "/" introduces switches too, "/!" ends the walk; the command
  // still starts only at an argument beginning with "-!".
  Outcome o = Parse({"cfg", "/q", "/tF"}, "-/");
  EXPECT_EQ(o.result, CommandLineResult::kRun);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.link_type, kLinkFlat);

  o = Parse({"cfg", "/!", "echo", "-tx"}, "-/");
  EXPECT_EQ(o.result, CommandLineResult::kRun);
  EXPECT_TRUE(o.link_after);
  EXPECT_TRUE(o.command.empty());

  o = Parse({"cfg", "/!", "x", "-!y", "z"}, "-/");
  EXPECT_FALSE(o.link_after);
  EXPECT_EQ(o.command, (std::vector<std::string>{"y", "z"}));

  EXPECT_EQ(Parse({"/"}, "-/").result, CommandLineResult::kUsageError);
  EXPECT_EQ(Parse({"cfg", "/f"}, "-/").problem,
            "! /f needs a list file or an area tag right after it, without a blank: /fNAME");
  EXPECT_EQ(Parse({"cfg", "/?"}, "-/").result, CommandLineResult::kHelp);
  // Without "/" among the prefixes it is a path.
  EXPECT_EQ(Parse({"/"}).config, "/");
}

TEST(ParseCommandLine, RawCommandLineGivesTheCommandAsTyped) {
  // Where the system hands over the unsplit command line, the command is
  // the text after its first blank or tab followed by "-!", quotes and
  // spacing kept; the split arguments after the switch are not examined.
  struct Case {
    std::vector<std::string> args;  // as split from raw
    const char* raw;
    CommandLineResult result;
    bool link_after;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {{"cfg", "-!", "echo", "a  b"}, "tervolan cfg -! echo \"a  b\"", CommandLineResult::kRun, false,
       {"echo \"a  b\""}},
      {{"cfg", "-!+", "echo", "x"}, "tervolan cfg -!+   echo x", CommandLineResult::kRun, true, {"echo x"}},
      {{"cfg", "-!echo"}, "tervolan cfg\t-!echo %a\t ", CommandLineResult::kRun, false, {"echo %a\t "}},
      // Only blanks are passed over after the switch.
      {{"cfg", "-!"}, "tervolan cfg -! \techo", CommandLineResult::kRun, false, {"\techo"}},
      // Nothing after -!: no command, and linkAfterCommand as just set.
      {{"cfg", "-!"}, "tervolan cfg -!  ", CommandLineResult::kRun, false, {}},
      {{"cfg", "-!+"}, "tervolan cfg -!+", CommandLineResult::kRun, true, {}},
      // "/!" ends the walk too, but only " -!" starts a command.
      {{"cfg", "/!", "echo", "-tx"}, "tervolan cfg /! echo -tx", CommandLineResult::kRun, true, {}},
      {{"cfg", "/!", "x", "-!y"}, "tervolan cfg /! x -!y z", CommandLineResult::kRun, false, {"y z"}},
      // The first such place counts, even inside an earlier quoted argument.
      {{"a -!b", "-!", "c"}, "tervolan \"a -!b\" -! c", CommandLineResult::kRun, false, {"b\" -! c"}},
      // The scan starts at the second character and needs the blank.
      {{"cfg", "-!", "x"}, "-!q cfg x-!y -! x", CommandLineResult::kRun, false, {"x"}},
      // The path must come before the switch.
      {{"-!", "echo", "cfg"}, "tervolan -! echo cfg", CommandLineResult::kUsageError, false, {"echo cfg"}},
  };
  for (const Case& c : cases) {
    Outcome o = Parse(c.args, "-/", c.raw);
    EXPECT_EQ(o.result, c.result) << c.raw;
    EXPECT_EQ(o.link_after, c.link_after) << c.raw;
    EXPECT_EQ(o.command, c.command) << c.raw;
  }
}

TEST(JoinCommandLine, JoinsWithBlanksAndCuts) {
  char a0[] = "tervolan", a1[] = "cfg", a2[] = "-!", a3[] = "echo %a";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  char out[64];
  EXPECT_EQ(JoinCommandLine(4, argv, out, sizeof out), 23u);
  EXPECT_STREQ(out, "tervolan cfg -! echo %a");
  char small[10];
  EXPECT_EQ(JoinCommandLine(4, argv, small, sizeof small), 9u);
  EXPECT_STREQ(small, "tervolan ");
}

}  // namespace
