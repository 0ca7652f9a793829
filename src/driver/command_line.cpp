#include "driver/command_line.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/area_table.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSwitch(const char* argument, const char* prefixes) {
  return argument[0] != '\0' && std::strchr(prefixes, argument[0]) != nullptr;
}

// The decimal number at the start of text: leading white space and one
// sign allowed, 0 when no digit follows. Values beyond the 32-bit range are
// held at its ends.
int32_t LeadingNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// True when text starts, after white space and one sign, with a digit: a
// value LeadingNumber reads a number from.
bool StartsWithNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

// Fills the problem line (printf-style) and gives the result that stops
// the walk.
CommandLineResult UsageError(CommandLine* command_line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

CommandLineResult UsageError(CommandLine* command_line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(command_line->problem, sizeof command_line->problem, format, args);
  va_end(args);
  return CommandLineResult::kUsageError;
}

// A switch whose value must follow its letter: -c, -f, -k, -s.
CommandLineResult MissingValue(CommandLine* command_line, const char* argument, const char* what,
                               const char* example) {
  char name[3] = {argument[0], argument[1], '\0'};
  if (argument[2] == '\0') {
    return UsageError(command_line, "! %s needs %s right after it, without a blank: %s%s", name, what, name,
                      example);
  }
  return UsageError(command_line, "! %.400s: %s needs %s right after it, without a blank: %s%s", argument, name,
                    what, name, example);
}

// The end of the walk: the run goes ahead once it has its configuration.
CommandLineResult Complete(const RunOptions* options, CommandLine* command_line) {
  if (options->configPath != nullptr) return CommandLineResult::kRun;
  return UsageError(command_line, "! No configuration file: expected its path as an argument");
}

// The link type named by a -t value, or kLinkNone when it names none.
int32_t LinkTypeSwitch(const char* value) {
  if (value[0] == '\0' || value[1] != '\0') return kLinkNone;
  switch (LowerAscii(value[0])) {
    case 'f': return kLinkFlat;
    case 'r': return kLinkReply;
    case 's': return kLinkSubj;
    case 't': return kLinkTimEd;
    default: return kLinkNone;
  }
}

// What follows "-!": a "+" sets linkAfterCommand (and is passed over),
// anything else clears it; then blanks are passed over. Returns where the
// command text begins.
const char* AfterDashBang(const char* p, RunOptions* options) {
  options->linkAfterCommand = *p == '+';
  if (*p == '+') ++p;
  while (*p == ' ') ++p;
  return p;
}

// The area command, from the first argument at or after index that starts
// with "-!". Without one there is no command and linkAfterCommand keeps its
// value.
void TakeAreaCommand(int argc, char* const* argv, int index, RunOptions* options, CommandWords* words) {
  *words = CommandWords();
  while (index < argc && std::strncmp(argv[index], "-!", 2) != 0) ++index;
  if (index >= argc) return;
  const char* p = AfterDashBang(argv[index] + 2, options);
  const char* const* rest = argv + index + 1;
  size_t rest_count = static_cast<size_t>(argc - index - 1);
  if (*p == '\0') {
    if (rest_count == 0) return;
    p = rest[0];
    ++rest;
    --rest_count;
  }
  words->first = p;
  words->rest = rest;
  words->rest_count = rest_count;
}

// The area command from the raw command line: the text after the first
// blank or tab that is followed by "-!", from its second character on.
void TakeRawAreaCommand(const char* raw, RunOptions* options, CommandWords* words) {
  *words = CommandWords();
  if (raw[0] == '\0') return;
  const char* p = raw + 1;
  while (*p != '\0' && !((*p == ' ' || *p == '\t') && p[1] == '-' && p[2] == '!')) ++p;
  if (*p == '\0') return;
  p = AfterDashBang(p + 3, options);
  if (*p != '\0') words->first = p;
}

}  // namespace

CommandLineResult ParseCommandLine(int argc, char* const* argv, const char* raw, const char* prefixes,
                                   RunOptions* options, CommandLine* command_line) {
  *command_line = CommandLine();
  if (argc <= 1) return CommandLineResult::kHelp;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "/?") == 0) return CommandLineResult::kHelp;
    if (std::strcmp(argument, "--version") == 0) return CommandLineResult::kVersion;
    if (!IsSwitch(argument, prefixes)) {
      if (options->configPath != nullptr) {
        return UsageError(command_line, "! Unexpected argument %.200s: the configuration file is already %.200s",
                          argument, options->configPath);
      }
      options->configPath = argument;
      continue;
    }
    const char* value = argument + 2;
    switch (LowerAscii(argument[1])) {
      case 'c':
        if (*value == '\0') return MissingValue(command_line, argument, "a configuration file", "PATH");
        options->configPath = value;
        break;
      case 'f':
      case 'k':
        if (*value == '\0') return MissingValue(command_line, argument, "a list file or an area tag", "NAME");
        options->listPath = value;
        if (LowerAscii(argument[1]) == 'k') options->deleteList = true;
        break;
      case 'p':
        options->russianAsLatin = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      case 's':
        if (!StartsWithNumber(value)) return MissingValue(command_line, argument, "a number", "40");
        options->subjectLength = LeadingNumber(value);
        break;
      case 't': {
        const int32_t link_type = LinkTypeSwitch(value);
        if (link_type == kLinkNone) {
          return UsageError(command_line, "! Invalid link type %.400s: expected -tf, -tr, -ts or -tt", argument);
        }
        options->linkTypeOverride = link_type;
        break;
      }
      case '$':
        options->dollarOnly = true;
        break;
      case 'h':
      case '?':
        return CommandLineResult::kHelp;
      case '!':
        if (raw != nullptr) {
          TakeRawAreaCommand(raw, options, &command_line->command);
        } else {
          TakeAreaCommand(argc, argv, i, options, &command_line->command);
        }
        return Complete(options, command_line);
      default:
        // Also a lone prefix: its selecting character is the terminator.
        return UsageError(command_line, "! Unknown switch %.400s: expected -f, -k, -p, -q, -s, -t, -$ or -!",
                          argument);
    }
  }
  return Complete(options, command_line);
}

size_t JoinCommandLine(int argc, char* const* argv, char* out, size_t size) {
  size_t length = 0;
  if (size == 0) return 0;
  for (int i = 0; i < argc && length + 1 < size; ++i) {
    if (i > 0) out[length++] = ' ';
    for (const char* p = argv[i]; *p != '\0' && length + 1 < size; ++p) out[length++] = *p;
  }
  out[length] = '\0';
  return length;
}
