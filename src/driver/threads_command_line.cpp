/*
 * Turns the argument words into a ThreadsOptions and a command, in one pass from left to right
 * followed by checks that need the whole line. The pass stores option values and gathers operands;
 * afterwards the link type name is looked up and the operands are split into configuration and
 * area tags. Strings are not copied, so the results point into argv and the operands array, which
 * must outlive the options.
 */
#include "driver/threads_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/area_table.h"

namespace {

// The value of a long option given as "--name=value", or null when arg is
// not that option (also without "=").
const char* LongValue(const char* arg, const char* name) {
  const size_t length = std::strlen(name);
  // The prefix match comes first: it proves arg has at least length characters, so arg[length] is
  // at worst the terminator.
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return nullptr;
  return arg + length + 1;
}

}  // namespace

int32_t ThreadsLinkTypeByName(const char* value) {
  static const struct {
    const char* name;
    int32_t type;
  } kNames[] = {{"TimEd", kLinkTimEd}, {"Flat", kLinkFlat}, {"Reply", kLinkReply}, {"Subj", kLinkSubj},
                {"t", kLinkTimEd},     {"f", kLinkFlat},    {"r", kLinkReply},     {"s", kLinkSubj}};
  // Zero can mean "no such name" only while no link type in the table has that value.
  for (const auto& entry : kNames) {
    if (CompareAreaNames(value, entry.name) == 0) return entry.type;
  }
  return 0;
}

ThreadsCommand ParseThreadsCommandLine(int argc, char* const* argv, const char** operands, ThreadsOptions* options,
                                       char* error, size_t error_size) {
  size_t count = 0;
  bool options_end = false;
  const char* type_value = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" counts as an operand, and after "--" so does every word, even one that begins
    // with a dash.
    if (options_end || arg[0] != '-' || arg[1] == '\0') {
      operands[count++] = arg;
      continue;
    }
    // The value of an option that takes one: behind "=" or the next word.
    auto value_of = [&](const char* name, const char** value) {
      // "--type=" yields an empty string, while a bare "--type" as the last word yields null;
      // callers must handle both. Taking the next word advances i, so the loop does not read it
      // again.
      if ((*value = LongValue(arg, name)) != nullptr) return true;
      if (std::strcmp(arg, name) != 0) return false;
      *value = i + 1 < argc ? argv[++i] : nullptr;
      return true;
    };
    const char* value = nullptr;
    if (std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      return ThreadsCommand::kHelp;
    } else if (std::strcmp(arg, "--version") == 0) {
      return ThreadsCommand::kVersion;
    } else if (std::strcmp(arg, "--check") == 0) {
      options->check = true;
    } else if (std::strcmp(arg, "--keys") == 0) {
      options->keys = true;
    } else if (value_of("--type", &value) || value_of("-t", &value) ||
               (std::strncmp(arg, "-t", 2) == 0 && (value = arg + 2) != nullptr)) {
      if (value == nullptr) {
        std::snprintf(error, error_size, "option '%s' needs a link type", arg);
        return ThreadsCommand::kError;
      }
      // Only the last type given is kept, and its name is checked after the loop, so "--type=x
      // --help" still gives help.
      type_value = value;
    } else if (std::strcmp(arg, "-p") == 0) {
      options->fold = true;
    } else if (value_of("-s", &value) || (std::strncmp(arg, "-s", 2) == 0 && (value = arg + 2) != nullptr)) {
      char* end = nullptr;
      const long length = value != nullptr ? std::strtol(value, &end, 10) : 0;
      // The null test must come first, since end is set only when strtol ran. "12x" stops at x and
      // is refused; a number too big for long is clamped and fails the upper bound.
      if (value == nullptr || end == value || *end != '\0' || length < 1 || length > 1000) {
        std::snprintf(error, error_size, "option '-s' needs a subject length (a number from 1)");
        return ThreadsCommand::kError;
      }
      options->subject_length = static_cast<int32_t>(length);
    } else if (value_of("--base", &value)) {
      if (value == nullptr || *value == '\0') {
        std::snprintf(error, error_size, "option '--base' needs the path of a base");
        return ThreadsCommand::kError;
      }
      options->base_path = value;
    } else {
      std::snprintf(error, error_size, "unknown option '%s'", arg);
      return ThreadsCommand::kError;
    }
  }
  if (type_value != nullptr) {
    options->link_type = ThreadsLinkTypeByName(type_value);
    if (options->link_type == 0) {
      std::snprintf(error, error_size, "unknown link type '%s' (TimEd, Flat, Reply or Subj)", type_value);
      return ThreadsCommand::kError;
    }
  }
  if (options->base_path != nullptr) {
    if (count > 0) {
      std::snprintf(error, error_size, "with --base, no configuration or area is given ('%s')", operands[0]);
      return ThreadsCommand::kError;
    }
    return ThreadsCommand::kRun;
  }
  if (count < 2) {
    std::snprintf(error, error_size, count == 0 ? "a configuration and an area are needed (or --base)"
                                                : "an area tag is needed after the configuration");
    return ThreadsCommand::kError;
  }
  options->config_path = operands[0];
  // For "cfg A B" count is 3: areas starts at A and area_count is 2.
  options->areas = operands + 1;
  options->area_count = count - 1;
  return ThreadsCommand::kRun;
}
