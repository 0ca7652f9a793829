/*
 * Checks how a command typed for an area becomes a running program. ConvertCommandWord turns each
 * word into a template in the system formatter's notation, NewCommandTemplate keeps the converted
 * words in one block, and RunAreaCommand fills them with the area's tag, path and short path,
 * starts the program and logs it. The first tests take single words through conversion and filling
 * without starting anything; the CommandTest fixture then runs real programs. Log settings and the
 * allocation countdown are global, so the fixture resets them before and after each test.
 */
#include "command/command_template.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "common/memory.h"
#include "log/run_options.h"
#include "log/log.h"
#include "support/console.h"
#include "support/squish_writer.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

// Two passes: a null buffer only measures, then the word is written. The X filling makes a missing
// NUL at the end show.
std::string Convert(const char* word) {
  std::string out(ConvertCommandWord(word, nullptr), '\0');
  std::vector<char> buffer(out.size() + 1, 'X');
  size_t n = ConvertCommandWord(word, buffer.data());
  EXPECT_EQ(n, out.size()) << word;
  EXPECT_EQ(buffer[n], '\0') << word;
  return std::string(buffer.data(), n);
}

std::string Fill(const char* template_word, const char* tag, const char* path, const char* short_path) {
  const char* const inserts[kCommandInserts] = {tag, path, short_path};
  std::vector<char> buffer(FillCommandWord(template_word, inserts, nullptr) + 1, 'X');
  size_t n = FillCommandWord(template_word, inserts, buffer.data());
  EXPECT_EQ(buffer[n], '\0') << template_word;
  return std::string(buffer.data(), n);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

TEST(CommandTemplate, ConvertsPlaceholders) {
  struct Case {
    const char* text;
    const char* converted;
    const char* filled;  // with tag TAG, path /b/p and short path /b/s
  };
  // Lower-case %a, %p and %s are placeholders; another percent sign is doubled to stay literal. In
  // %%a the first sign has no such letter behind it and becomes %%, the second makes %1. Before a
  // digit or an exclamation mark the insert needs its own !s!, as %11 would mean insert 11 and a
  // bare ! would open a format.
  const Case cases[] = {
      {"echo", "echo", "echo"},
      {"%a", "%1", "TAG"},
      {"%a1", "%1!s!1", "TAG1"},
      {"%a!", "%1!s!!", "TAG!"},
      {"%p.SQD", "%2.SQD", "/b/p.SQD"},
      {"%s9", "%3!s!9", "/b/s9"},
      {"50%", "50%%", "50%"},
      {"%%a", "%%%1", "%TAG"},
      {"%A", "%%A", "%A"},
      {"%", "%%", "%"},
      {"%%", "%%%%", "%%"},
      {"%1", "%%1", "%1"},
      {"%%%", "%%%%%%", "%%%"},
      {"a%a%p%sz", "a%1%2%3z", "aTAG/b/p/b/sz"},
      {"%!s!", "%%!s!", "%!s!"},
      {"%a!s!", "%1!s!!s!", "TAG!s!"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string converted = Convert(c.text);
    EXPECT_EQ(converted, c.converted) << c.text;
    EXPECT_EQ(Fill(converted.c_str(), "TAG", "/b/p", "/b/s"), c.filled) << c.text;
  }
}

#if defined(_WIN32)
// The template is in the notation of the system's message formatter: for
// every kind of template word, FormatMessageA, given the same inserts,
// fills it as FillCommandWord does.
TEST(CommandTemplate, TheSystemFormatterFillsItAlike) {
  const char* const words[] = {"echo", "%a", "%a1", "%a!", "%p.SQD", "%s9", "50%", "%%a", "%A", "%",
                               "%%", "%1", "%%%", "a%a%p%sz", "%!s!", "%a!s!", "x %a \"%p\" %s"};
  const char* const inserts[kCommandInserts] = {"TAG", "C:\\b\\p", "C:\\B\\S"};
  for (const char* word : words) {
    const std::string converted = Convert(word);
    // The argument-array flag makes the formatter read plain pointer-sized values, hence the cast
    // to va_list below.
    DWORD_PTR arguments[kCommandInserts];
    for (int i = 0; i < kCommandInserts; ++i) arguments[i] = reinterpret_cast<DWORD_PTR>(inserts[i]);
    char* formatted = nullptr;
    // With the allocate flag the buffer parameter takes the address of a pointer, which LocalFree
    // must release.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        converted.c_str(), 0, 0, reinterpret_cast<LPSTR>(&formatted), 0, reinterpret_cast<va_list*>(arguments));
    const std::string by_system = length > 0 ? std::string(formatted, length) : "";
    if (formatted != nullptr) LocalFree(formatted);
    EXPECT_EQ(by_system, Fill(converted.c_str(), inserts[0], inserts[1], inserts[2])) << word;
  }
}
#endif

TEST(CommandTemplate, FillsValuesVerbatim) {
  // Values are never read as inserts themselves.
  EXPECT_EQ(Fill("%1:%2", "%2", "100%", ""), "%2:100%");
  EXPECT_EQ(Fill("<%3>", "T", "P", ""), "<>");
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    SetAllocationFailureCountdown(-1);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    SetAllocationFailureCountdown(-1);
    ResetLogState();
  }

  // The command points into storage_ and pointers_, which stay as they are until the next Make.
  // words needs at least one entry, since the first is taken apart from the rest.
  CommandTemplate* Make(const std::vector<std::string>& words) {
    storage_ = words;
    pointers_.clear();
    for (const std::string& w : storage_) pointers_.push_back(w.c_str());
    CommandWords command;
    command.first = pointers_[0];
    command.rest = pointers_.data() + 1;
    command.rest_count = pointers_.size() - 1;
    return NewCommandTemplate(command);
  }

  TempDir dir_;
  std::vector<std::string> storage_;
  std::vector<const char*> pointers_;
};

TEST_F(CommandTest, TemplateHoldsConvertedWordsInOneBlock) {
  CommandTemplate* t = Make({"echo", "%a", "50%"});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->word_count, 3u);
  // Each word counts with its NUL: echo 4 + 1, %1 2 + 1, 50%% 4 + 1.
  EXPECT_EQ(t->text_size, 5u + 3u + 5u);
  EXPECT_STREQ(CommandTemplateWord(t, 0), "echo");
  EXPECT_STREQ(CommandTemplateWord(t, 1), "%1");
  EXPECT_STREQ(CommandTemplateWord(t, 2), "50%%");
  FreeCommandTemplate(t);
  FreeCommandTemplate(nullptr);
}

TEST_F(CommandTest, TemplateAllocationFailureIsReported) {
  std::string log = dir_.File("log");
  std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
  SetAllocationFailureCountdown(0);
  CaptureConsole();
  CommandTemplate* t = Make({"echo", "%a"});
  std::string console = CapturedReports();
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(console, "! Not enough memory\n");
  EXPECT_NE(ReadFileBytes(log).find(std::string("! Not enough memory") + kTextLineEnd), std::string::npos);
}

// The short path the program should insert for stem: the system's short
// form of stem + ".SQD" without the extension (on POSIX, stem itself).
std::string ShortStem(const std::string& stem) {
  const std::string short_form = ShortPathOf(stem + ".SQD");
  // Takes off the four characters of .SQD; a result no longer than that, such as an empty one,
  // gives an empty stem.
  return short_form.size() > 4 ? short_form.substr(0, short_form.size() - 4) : "";
}

TEST_F(CommandTest, RunsTheFilledWordsAsOneProgram) {
  std::string base = dir_.File("my base");
  WriteFileBytes(base + ".SQD", "");
  std::string missing = dir_.File("missing");
  std::string out = dir_.File("record.out");
  if (kWindowsBuild) {
    // One word: the command line as typed, handed over whole; cmd's echo
    // writes the rest of its line as it stands, quotes included.
    CommandTemplate* t = Make({"cmd /c echo [%a] [\"x%p!\"] [%s] [50%] [a b;$(c)]>\"" + out + "\""});
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(RunAreaCommand(t, "MY.AREA", base.c_str()));
    EXPECT_EQ(ReadFileBytes(out),
              "[MY.AREA] [\"x" + base + "!\"] [" + ShortStem(base) + "] [50%] [a b;$(c)]\r\n");
    // Without a data file the short path is empty.
    EXPECT_TRUE(RunAreaCommand(t, "T2", missing.c_str()));
    EXPECT_EQ(ReadFileBytes(out), "[T2] [\"x" + missing + "!\"] [] [50%] [a b;$(c)]\r\n");
    FreeCommandTemplate(t);
    return;
  }
  std::string script = dir_.File("record.sh");
  // The script writes each argument in brackets on its own line, to its own path plus .out. That
  // shows where one argument ends and the next begins, and each run overwrites the last.
  ASSERT_TRUE(WriteFileBytes(script, "for a; do printf '[%s]\\n' \"$a\"; done > \"$0.out\"\n"));
  // The $(c) and the spaces must arrive as typed, with no shell between, and the empty last word
  // as an argument of its own.
  CommandTemplate* t = Make({"/bin/sh", script, "%a", "x%p!", "%s", "50%", "a b;$(c)", ""});
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(RunAreaCommand(t, "MY.AREA", base.c_str()));
  EXPECT_EQ(ReadFileBytes(script + ".out"),
            "[MY.AREA]\n[x" + base + "!]\n[" + base + "]\n[50%]\n[a b;$(c)]\n[]\n");

  // Without a data file the short path is empty.
  EXPECT_TRUE(RunAreaCommand(t, "T2", missing.c_str()));
  EXPECT_EQ(ReadFileBytes(script + ".out"),
            "[T2]\n[x" + missing + "!]\n[]\n[50%]\n[a b;$(c)]\n[]\n");
  FreeCommandTemplate(t);
}

TEST_F(CommandTest, ShortPathWantsTheDataFile) {
  char out[kShortPathSize];
  std::string upper = dir_.File("upper"), lower = dir_.File("lower"), index = dir_.File("index");
  std::string long_folder = dir_.File("a folder with a long name");
  ASSERT_TRUE(MakeFolder(long_folder));
  std::string nested = long_folder + TempDir::kSeparator + "area";
  WriteFileBytes(upper + ".SQD", "");
  WriteFileBytes(lower + ".sqd", "");
  WriteFileBytes(index + ".SQI", "");
  WriteFileBytes(nested + ".SQD", "");
  ShortAreaPath(upper.c_str(), out);
  EXPECT_EQ(std::string(out), ShortStem(upper));
  ShortAreaPath(lower.c_str(), out);
  // The lower-case extension is found too. ShortStem asks for .SQD, which on POSIX is another
  // name, so there the plain stem is expected.
  EXPECT_EQ(std::string(out), kWindowsBuild ? ShortStem(lower) : lower);
  ShortAreaPath(nested.c_str(), out);
  EXPECT_EQ(std::string(out), ShortStem(nested));
  // Where there are short names, no component of the result is long.
  if (kWindowsBuild) {
    EXPECT_EQ(std::string(out).find("a folder with"), std::string::npos) << out;
  }
  ShortAreaPath(index.c_str(), out);
  EXPECT_STREQ(out, "");
  // With its NUL this path is one character too long for the buffer; the result is empty, not cut.
  std::string long_path(kShortPathSize, 'a');
  ShortAreaPath(long_path.c_str(), out);
  EXPECT_STREQ(out, "");
}

TEST_F(CommandTest, LogsCommandAndExitCodeAboveLevelEight) {
  std::string log = dir_.File("log");
  std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
  // On POSIX sh takes the word after the script as $0, so %a changes nothing in the run and is
  // there to be seen in the log.
  CommandTemplate* t = kWindowsBuild ? Make({"cmd /c exit 3 %a"}) : Make({"/bin/sh", "-c", "exit 3", "%a"});
  ASSERT_NE(t, nullptr);

  // An exit code of 3 still gives true: the result tells that the program was run, not that it
  // succeeded.
  EXPECT_TRUE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  EXPECT_FALSE(ReadFileBytes(log).size() > 0) << "LogLevel 8 writes nothing about a command";

  LogLevel = 9;
  EXPECT_TRUE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  std::string text = ReadFileBytes(log);
  size_t running = text.find(std::string(kWindowsBuild ? "Running command: cmd /c exit 3 AREA"
                                                       : "Running command: /bin/sh -c exit 3 AREA") +
                           kTextLineEnd);
  size_t exited = text.find(std::string("The command has exited with code 3") + kTextLineEnd);
  ASSERT_NE(running, std::string::npos) << text;
  ASSERT_NE(exited, std::string::npos) << text;
  EXPECT_LT(running, exited);
  // Each line carries the 20-character prefix.
  EXPECT_EQ(text.substr(0, sizeof kTextLineEnd - 1), kTextLineEnd);
  // The log starts with a line end, then the prefix, then the message: with a one-character line
  // end the message begins at 21.
  EXPECT_EQ(running, sizeof kTextLineEnd - 1 + 20u);
  FreeCommandTemplate(t);
  if (kWindowsBuild) return;

  // A signal ends the command: 128 plus its number.
  t = Make({"/bin/sh", "-c", "kill -9 $$"});
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  // The shell has sent signal 9 to itself: 128 + 9 = 137.
  EXPECT_NE(ReadFileBytes(log).find(std::string("The command has exited with code 137") + kTextLineEnd), std::string::npos);
  FreeCommandTemplate(t);
}

TEST_F(CommandTest, LongCommandLinesAreCutInTheLog) {
  std::string log = dir_.File("log");
  std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
  LogLevel = 9;
  std::string long_word(3000, 'w');
  const std::string quiet = Joined(QuietCommand());
  CommandTemplate* t = Make({quiet, long_word});
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(RunAreaCommand(t, "A", "p"));
  std::string text = ReadFileBytes(log);
  size_t start = text.find("Running command: " + quiet + " ");
  ASSERT_NE(start, std::string::npos);
  // The log opens with a line end, so the search must begin at the message to find the one that
  // closes it.
  size_t end = text.find(kTextLineEnd, start);
  // The limit covers the whole message, the 17 characters before the command included, and the
  // line end still follows the cut.
  EXPECT_EQ(end - start, 2047u);
  FreeCommandTemplate(t);
}

TEST_F(CommandTest, ProgramNotFoundIsReported) {
  std::string log = dir_.File("log");
  std::snprintf(LogFile, sizeof LogFile, "%s", log.c_str());
  CommandTemplate* t = Make({"tervolan-no-such-program", "%a", "x"});
  ASSERT_NE(t, nullptr);
  CaptureConsole();
  EXPECT_FALSE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  std::string console = CapturedReports();
  EXPECT_EQ(console, "! Failed command: tervolan-no-such-program AREA x\n");
  // LogLevel was not raised: a failed start is logged at the level where a command that runs
  // leaves nothing.
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find(std::string("! Failed command: tervolan-no-such-program AREA x") + kTextLineEnd), std::string::npos);
  FreeCommandTemplate(t);
}

TEST_F(CommandTest, CommandLineAllocationFailureStartsNothing) {
  std::string marker = dir_.File("ran");
  CommandTemplate* t = kWindowsBuild ? Make({"cmd /c echo.>\"" + marker + "\""})
                                     : Make({"/bin/sh", "-c", "echo > \"$0\"", marker});
  ASSERT_NE(t, nullptr);
  // Set after Make, so the template is complete and the failure hits an allocation of
  // RunAreaCommand.
  SetAllocationFailureCountdown(0);
  CaptureConsole();
  EXPECT_FALSE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  // Unlike a failed template, this failure prints nothing on the console; the caller has the false
  // result to go by.
  EXPECT_EQ(CapturedReports(), "");
  EXPECT_EQ(ReadFileBytes(marker), "");
  SetAllocationFailureCountdown(-1);
  // The same template works once memory is back, and the marker it now writes proves that the
  // first call started nothing.
  EXPECT_TRUE(RunAreaCommand(t, "AREA", "/nowhere/area"));
  EXPECT_EQ(ReadFileBytes(marker), kWindowsBuild ? "\r\n" : "\n");
  FreeCommandTemplate(t);
}

}  // namespace
