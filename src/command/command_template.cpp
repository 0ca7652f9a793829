/*
 * Turns the words of a command into a compact template and later fills it with an area's tag, path
 * and short path to start a process. NewCommandTemplate converts each word and packs the results,
 * null-terminated, straight behind the CommandTemplate in one block. RunAreaCommand walks those
 * words, fills them and passes the argument vector to the platform. Converting and filling each
 * run twice, first with a null out to measure and then to write, so both passes must see the same
 * input.
 */
#include "command/command_template.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/base_files.h"
#include "common/memory.h"
#include "log/log.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// The command lines written to the log file are cut to this many
// characters.
constexpr size_t kCommandLogLineMax = 2047;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Appends n bytes of text at out + *length (when out is set) and advances
// *length.
void Put(char* out, size_t* length, const char* text, size_t n) {
  if (out != nullptr) std::memcpy(out + *length, text, n);
  *length += n;
}

char* TemplateText(CommandTemplate* command_template) {
  return reinterpret_cast<char*>(command_template + 1);
}

}  // namespace

// Rewrites "%a", "%p" and "%s" as the numbered inserts "%1" to "%3" and doubles any other "%", so
// that FillCommandWord gives it back as one. For example, "%%a" becomes "%%%1", which fills as a
// "%" followed by the tag. The returned length leaves out the terminator.
size_t ConvertCommandWord(const char* word, char* out) {
  size_t length = 0;
  const char* p = word;
  while (*p != '\0') {
    if (*p != '%') {
      Put(out, &length, p, 1);
      ++p;
      continue;
    }
    const char* insert = nullptr;
    switch (p[1]) {
      case 'a': insert = "%1"; break;
      case 'p': insert = "%2"; break;
      case 's': insert = "%3"; break;
      default: break;
    }
    if (insert == nullptr) {
      // A lone "%" (also "%%" and a "%" at the end): the next character is
      // looked at on its own.
      Put(out, &length, "%%", 2);
      ++p;
      continue;
    }
    Put(out, &length, insert, 2);
    p += 2;
    // The marker shields what follows: FillCommandWord drops one "!s!" after an insert, so a
    // literal "!s!" typed there would vanish without it. "%p5" becomes "%2!s!5" and fills as the
    // path followed by 5.
    if (*p == '!' || IsDecimalDigit(*p)) Put(out, &length, "!s!", 3);
  }
  if (out != nullptr) out[length] = '\0';
  return length;
}

CommandTemplate* NewCommandTemplate(const CommandWords& words) {
  size_t count = words.count();
  size_t text_size = 0;
  for (size_t i = 0; i < count; ++i) text_size += ConvertCommandWord(words.word(i), nullptr) + 1;
  void* block = CheckedAlloc(sizeof(CommandTemplate) + text_size);
  if (block == nullptr) {
    LogMessage(1, "! Not enough memory");
    return nullptr;
  }
  CommandTemplate* command_template = static_cast<CommandTemplate*>(block);
  command_template->word_count = count;
  command_template->text_size = text_size;
  char* out = TemplateText(command_template);
  for (size_t i = 0; i < count; ++i) out += ConvertCommandWord(words.word(i), out) + 1;
  return command_template;
}

void FreeCommandTemplate(CommandTemplate* command_template) { CheckedFree(command_template); }

// Steps over index terminators from the start of the text, so an empty word still counts; index
// must be below word_count.
const char* CommandTemplateWord(const CommandTemplate* command_template, size_t index) {
  const char* p = reinterpret_cast<const char*>(command_template + 1);
  for (size_t i = 0; i < index; ++i) p += std::strlen(p) + 1;
  return p;
}

// Inserted values are copied without being scanned again, so a "%" within a path stays as it is.
// An insert number is a single digit.
size_t FillCommandWord(const char* template_word, const char* const inserts[kCommandInserts], char* out) {
  size_t length = 0;
  const char* p = template_word;
  while (*p != '\0') {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '0' + kCommandInserts) {
      const char* value = inserts[p[1] - '1'];
      Put(out, &length, value, std::strlen(value));
      p += 2;
      if (std::strncmp(p, "!s!", 3) == 0) p += 3;
    } else if (p[0] == '%' && p[1] == '%') {
      Put(out, &length, "%", 1);
      p += 2;
    } else {
      // Not made by the conversion; kept as it stands.
      Put(out, &length, p, 1);
      ++p;
    }
  }
  if (out != nullptr) out[length] = '\0';
  return length;
}

void ShortAreaPath(const char* path, char* out) {
  out[0] = '\0';
  const size_t length = std::strlen(path);
  char name[kShortPathSize + kBaseExtensionLength];
  // A path of kShortPathSize characters or more leaves no room for extension and terminator; its
  // short form stays empty.
  if (length + kBaseExtensionLength >= sizeof name) return;
  std::memcpy(name, path, length + 1);
  ExtensionCase found = ExtensionCase::kUpper;
  if (!ResolveBaseFile(name, length, kDataExtension, ExtensionCase::kUpper, &found)) return;
  if (!PlatformShortPathName(name, out, kShortPathSize)) return;
  // The short form of the data file without its extension.
  const size_t short_length = std::strlen(out);
  out[short_length >= kBaseExtensionLength ? short_length - kBaseExtensionLength : 0] = '\0';
}

// Returns whether the process started; its exit code is only logged. A missing or empty template
// also gives false.
bool RunAreaCommand(const CommandTemplate* command_template, const char* tag, const char* path) {
  if (command_template == nullptr || command_template->word_count == 0) return false;
  char short_path[kShortPathSize];
  ShortAreaPath(path, short_path);
  const char* const inserts[kCommandInserts] = {tag, path, short_path};

  // One block: the argument vector (words and a null), the filled words
  // with their terminators, and the words joined by blanks for the reports.
  size_t count = command_template->word_count;
  size_t filled_size = 0;
  for (size_t i = 0; i < count; ++i) {
    filled_size += FillCommandWord(CommandTemplateWord(command_template, i), inserts, nullptr) + 1;
  }
  // The pointers come first, because the start of the block is aligned for them while the text
  // needs no alignment.
  size_t vector_size = (count + 1) * sizeof(char*);
  void* block = CheckedAlloc(vector_size + 2 * filled_size);
  if (block == nullptr) return false;
  char** argv = static_cast<char**>(block);
  char* text = static_cast<char*>(block) + vector_size;
  // The joined line fits in filled_size exactly: each blank takes the place of a terminator.
  // "pack" and "x" need 5 + 2 = 7 bytes filled, and "pack x" with its terminator is 7 too.
  char* joined = text + filled_size;
  size_t joined_length = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t n = FillCommandWord(CommandTemplateWord(command_template, i), inserts, text);
    argv[i] = text;
    if (i > 0) joined[joined_length++] = ' ';
    std::memcpy(joined + joined_length, text, n);
    joined_length += n;
    text += n + 1;
  }
  argv[count] = nullptr;
  joined[joined_length] = '\0';

  char line[kCommandLogLineMax + 1];
  if (LogLevel > 8) {
    std::snprintf(line, sizeof line, "Running command: %s", joined);
    AppendToLog(9, line, true);
  }
  int exit_code = 0;
  bool started = PlatformRunProcess(argv, &exit_code);
  if (started) {
    if (LogLevel > 8) {
      std::snprintf(line, sizeof line, "The command has exited with code %d", exit_code);
      AppendToLog(9, line, true);
    }
  } else {
    LogMessage(1, "! Failed command: %s", joined);
  }
  // argv and joined both point into this block, so it is freed only after the run and the failure
  // report.
  CheckedFree(block);
  return started;
}
