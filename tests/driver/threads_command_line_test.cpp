/*
 * Checks ParseThreadsCommandLine by feeding it word lists and comparing the command, options,
 * operands and error text it hands back. Parse builds an argv from the words, calls the parser and
 * turns the results into strings held by Parsed, so the tests can look at them after the argument
 * words are gone. One test follows accepted command lines through to their options; the other runs
 * a table of help, version and error cases.
 */
#include "driver/threads_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/area_table.h"

namespace {

// What the parser found, copied out of the argument words (which do not
// outlive Parse).
struct Parsed {
  ThreadsCommand command;
  ThreadsOptions options;  // its texts are copied into the fields below
  // "(none)" when the parser left the pointer null, which keeps an absent path distinct from an
  // empty one.
  std::string config_path;
  std::string base_path;
  std::vector<std::string> areas;
  std::string error;
};

Parsed Parse(std::vector<std::string> args) {
  // The program name must go in before the pointers are taken, since inserting moves the strings
  // they point to.
  args.insert(args.begin(), "tervolan-threads");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  // One slot per argument word, enough even if every word is an operand.
  std::vector<const char*> operands(args.size());
  Parsed p;
  char error[256] = "";
  p.command = ParseThreadsCommandLine(static_cast<int>(argv.size()), argv.data(), operands.data(), &p.options, error,
                                      sizeof error);
  for (size_t i = 0; i < p.options.area_count; ++i) p.areas.push_back(p.options.areas[i]);
  p.config_path = p.options.config_path != nullptr ? p.options.config_path : "(none)";
  p.base_path = p.options.base_path != nullptr ? p.options.base_path : "(none)";
  // The copies above must come first. area_count keeps its value although areas is now null, so
  // tests read p.areas instead.
  p.options.config_path = p.options.base_path = nullptr;
  p.options.areas = nullptr;
  p.error = error;
  return p;
}

TEST(ThreadsCommandLineTest, OptionsAndOperands) {
  // Options may stand between operands: both tags are still collected, in order. "-tT" carries its
  // value in the same word, and the single letter T selects kLinkTimEd.
  Parsed p = Parse({"squish.cfg", "--check", "SU.GENERAL", "-tT", "ru.linux"});
  ASSERT_EQ(p.command, ThreadsCommand::kRun) << p.error;
  EXPECT_EQ(p.config_path, "squish.cfg");
  EXPECT_EQ(p.base_path, "(none)");
  EXPECT_EQ(p.areas, (std::vector<std::string>{"SU.GENERAL", "ru.linux"}));
  EXPECT_TRUE(p.options.check);
  EXPECT_FALSE(p.options.keys);
  EXPECT_EQ(p.options.link_type, kLinkTimEd);

  p = Parse({"--keys", "--base=msgbase/su.general.sqd", "--type", "subj"});
  ASSERT_EQ(p.command, ThreadsCommand::kRun) << p.error;
  EXPECT_EQ(p.base_path, "msgbase/su.general.sqd");
  EXPECT_EQ(p.config_path, "(none)");
  EXPECT_TRUE(p.options.keys);
  EXPECT_EQ(p.options.link_type, kLinkSubj);

  // After "--", a word beginning with "-" is an operand (an area tag).
  p = Parse({"cfg", "--", "-odd.tag", "--check"});
  ASSERT_EQ(p.command, ThreadsCommand::kRun) << p.error;
  EXPECT_EQ(p.areas, (std::vector<std::string>{"-odd.tag", "--check"}));
  EXPECT_FALSE(p.options.check);

  p = Parse({"--base", "x", "-t", "Flat"});
  ASSERT_EQ(p.command, ThreadsCommand::kRun) << p.error;
  EXPECT_EQ(p.base_path, "x");
  EXPECT_EQ(p.options.link_type, kLinkFlat);
}

TEST(ThreadsCommandLineTest, HelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> args;
    ThreadsCommand command;
    const char* error;
  };
  // Help wins over the unknown option after it, and also after complete operands. An empty value,
  // as in "--base=", gives the same error as a missing one.
  const Case kCases[] = {
      {{"--help", "--bogus"}, ThreadsCommand::kHelp, ""},
      {{"cfg", "AREA", "-h"}, ThreadsCommand::kHelp, ""},
      {{"--version"}, ThreadsCommand::kVersion, ""},
      {{}, ThreadsCommand::kError, "a configuration and an area are needed (or --base)"},
      {{"cfg"}, ThreadsCommand::kError, "an area tag is needed after the configuration"},
      {{"cfg", "A", "--colour"}, ThreadsCommand::kError, "unknown option '--colour'"},
      {{"cfg", "A", "-tx"}, ThreadsCommand::kError, "unknown link type 'x' (TimEd, Flat, Reply or Subj)"},
      {{"cfg", "A", "--type=Tree"}, ThreadsCommand::kError, "unknown link type 'Tree' (TimEd, Flat, Reply or Subj)"},
      {{"cfg", "A", "--type"}, ThreadsCommand::kError, "option '--type' needs a link type"},
      {{"--base"}, ThreadsCommand::kError, "option '--base' needs the path of a base"},
      {{"--base="}, ThreadsCommand::kError, "option '--base' needs the path of a base"},
      {{"--base=x", "cfg"}, ThreadsCommand::kError, "with --base, no configuration or area is given ('cfg')"},
  };
  for (const Case& c : kCases) {
    const Parsed p = Parse(c.args);
    // Names the failing row by its words; the row without arguments shows as an empty text.
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(p.command, c.command) << joined;
    EXPECT_EQ(p.error, c.error) << joined;
  }
}

}  // namespace
