#include "driver/command_line.h"

#include <cstdint>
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
  bool link_type_valid = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!IsSwitch(argument, prefixes)) {
      if (options->configPath != nullptr) return CommandLineResult::kUsage;
      options->configPath = argument;
      continue;
    }
    const char* value = argument + 2;
    switch (LowerAscii(argument[1])) {
      case 'c':
        options->configPath = value;
        break;
      case 'f':
        options->listPath = value;
        break;
      case 'k':
        options->listPath = value;
        options->deleteList = true;
        break;
      case 'p':
        options->russianAsLatin = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      case 's':
        options->subjectLength = LeadingNumber(value);
        break;
      case 't': {
        int32_t link_type = LinkTypeSwitch(value);
        if (link_type != kLinkNone) {
          options->linkTypeOverride = link_type;
          link_type_valid = true;
        } else if (!link_type_valid) {
          return CommandLineResult::kUsage;
        }
        break;
      }
      case '$':
        options->dollarOnly = true;
        break;
      case '!':
        if (raw != nullptr) {
          TakeRawAreaCommand(raw, options, &command_line->command);
        } else {
          TakeAreaCommand(argc, argv, i, options, &command_line->command);
        }
        return options->configPath == nullptr ? CommandLineResult::kUsage : CommandLineResult::kRun;
      default:
        // Also a lone prefix: its selecting character is the terminator.
        return CommandLineResult::kUsage;
    }
  }
  return options->configPath == nullptr ? CommandLineResult::kUsage : CommandLineResult::kRun;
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
