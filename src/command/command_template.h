// The area command: a command given after -! or -!+, run once per area with
// the area's tag and paths filled into its placeholders.
//
// The command is a list of words (the arguments after -!, as the shell
// passed them). Each word is converted once into a template word in which
// "%a", "%p" and "%s" became the inserts "%1", "%2" and "%3" (followed by
// "!s!" when a "!" or a digit comes next, so that it is not read as part of
// the insert) and every other "%" became "%%". Per area the inserts are
// filled with the tag, the path and the short path, and the words are
// started as one program with its arguments, with no shell in between: a
// tag or a path always stays inside its word.
#pragma once

#include <cstddef>

// The command words: first, then rest[0..rest_count-1]. first is null when
// there is no command.
struct CommandWords {
  const char* first = nullptr;
  const char* const* rest = nullptr;
  size_t rest_count = 0;

  size_t count() const { return first == nullptr ? 0 : 1 + rest_count; }
  const char* word(size_t index) const { return index == 0 ? first : rest[index - 1]; }
};

// The converted words in one allocation of exactly the needed size: this
// header, then the template words one after the other, each with its
// terminator.
struct CommandTemplate {
  size_t word_count;
  size_t text_size;  // bytes of the words behind the header, terminators included
};

// Number of inserts: 1 the tag, 2 the path, 3 the short path.
constexpr int kCommandInserts = 3;

// Writes the template form of one command word into out (null: only count)
// and returns its length, terminator not included.
size_t ConvertCommandWord(const char* word, char* out);

// Converts the words (count() >= 1) into a new template. On allocation
// failure reports "! Not enough memory" and returns null; the caller ends
// the program.
CommandTemplate* NewCommandTemplate(const CommandWords& words);

// Releases a template; null is ignored.
void FreeCommandTemplate(CommandTemplate* command_template);

// The template word at index (< word_count).
const char* CommandTemplateWord(const CommandTemplate* command_template, size_t index);

// Fills one template word: "%1".."%3" (with or without a following "!s!")
// give inserts[0..2], "%%" gives "%". Writes into out (null: only count)
// and returns the length, terminator not included.
size_t FillCommandWord(const char* template_word, const char* const inserts[kCommandInserts], char* out);

// What "%s" inserts for an area path: the short form of the data file's
// path (path + ".SQD", or ".sqd" where names are case-sensitive and only
// that exists) without its extension; empty when the data file does not
// exist or its short form does not fit. Where there are no short names
// (POSIX) that is the path itself. out has room for kShortPathSize bytes.
constexpr size_t kShortPathSize = 260;
void ShortAreaPath(const char* path, char* out);

// Runs the command for one area and waits for it. False when the command
// line could not be formed (not reported) or the process not started
// (reported as "! Failed command: %s"). With LogLevel above 8 the log file
// gets "Running command: %s" and "The command has exited with code %d".
bool RunAreaCommand(const CommandTemplate* command_template, const char* tag, const char* path);
