#include "driver/driver.h"

#include <cstdio>

#include "base/scratch.h"
#include "command/command_template.h"
#include "common/exit.h"
#include "log/run_options.h"
#include "config/area_selection.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "config/token_reader.h"
#include "driver/command_line.h"
#include "driver/process_area.h"
#include "link/kludge_scanner.h"
#include "link/subject_key.h"
#include "log/log.h"
#include "platform/arguments.h"
#include "platform/file.h"
#include "platform/output_style.h"

namespace {

// The "Executed: %s" line is cut to this many characters.
constexpr size_t kExecutedLineMax = 2047;

const char kBannerLine[] = "Squish Message Base Tervolan v2.0\n";
const char kBanner[] = "Squish Message Base Tervolan v2.0\n\n";

const char kUsage[] =
    "Links messages by Subjects or by MSGID/REPLY fields\n"
    "\n"
    "Usage: TERVOLAN <config> [-f|k<list>] [-p] [-q] [-s<num>] [-t<type>] [-$]\n"
    "               [-![+] <command>]\n"
    "\n"
    "   <config>        Squish-style configuration file\n"
    "   <list>          Area list file or individual area name\n"
    "   -f              Process only specified area or areas from the list file\n"
    "   -k              The same as -f, but delete list file at exit\n"
    "   -p              Treat Russian letters like 'p','y' as similar Latin ones\n"
    "   -q              Be quiet\n"
    "   -s<num>         Compare first <num> symbols of subjects (without Re:)\n"
    "   -t<type>        Link type, where <type> is a single character:\n"
    "                   f  for the 'Flat'  type\n"
    "                   r  for the 'Reply' type (default)\n"
    "                   s  for the 'Subj'  type\n"
    "                   t  for the 'TimEd' type\n"
    "   -$              Link only echo areas with -$ flag\n"
    "   -! <command>    Instead of linking, just run <command> for each listed area\n"
    "   -!+ <command>   The same as -!, but link area after running <command>\n"
    "                   The following parameters can be used in <command>:\n"
    "                   %a  Area tag\n"
    "                   %p  Area path\n"
    "                   %s  Area path containing short names only\n";

// Exit codes beyond the "relinked" bit 0 (1) and the start-up failures 2
// and 3: bit 2 says that at least one selected area failed, so 5 is a
// failure beside a relinked area; 64 is a bad command line.
constexpr int kExitRelinked = 1;
constexpr int kExitAreaFailed = 4;
constexpr int kExitUsage = 64;

// The banner and the usage text, also with -q.
void PrintUsage(FILE* console) {
  std::fputs(kBanner, console);
  std::fputs(kUsage, console);
  std::fflush(console);
}

// Releases what the run owns beyond its end: the scratch buffer, the
// command template and the area records.
void ReleaseRun() {
  ReleaseScratch();
  FreeCommandTemplate(gRunOptions.commandTemplate);
  gRunOptions.commandTemplate = nullptr;
  AreaTableClear();
}

}  // namespace

int RunProgram(int argc, char** argv, const char* raw_command_line) {
  CommandLine command_line;
  CommandLineResult result =
      ParseCommandLine(argc, argv, raw_command_line, PlatformSwitchPrefixes(), &gRunOptions, &command_line);
  // The template is made as the walk reaches -!, before the path is
  // checked: running out of memory there ends the run with code 2.
  if (command_line.command.count() > 0) {
    gRunOptions.commandTemplate = NewCommandTemplate(command_line.command);
    if (gRunOptions.commandTemplate == nullptr) EndProgram(2);
  }
  switch (result) {
    case CommandLineResult::kHelp:
      PrintUsage(stdout);
      ReleaseRun();
      return 0;
    case CommandLineResult::kVersion:
      std::fputs(kBannerLine, stdout);
      std::fflush(stdout);
      ReleaseRun();
      return 0;
    case CommandLineResult::kUsageError: {
      // What was wrong first, then the usage text, together where failures
      // go, so that a mistyped cron line shows in its mail.
      FILE* console = kFailuresOnStandardError ? stderr : stdout;
      std::fputs(command_line.problem, console);
      std::fputs("\n", console);
      PrintUsage(console);
      ReleaseRun();
      return kExitUsage;
    }
    case CommandLineResult::kRun:
      break;
  }

  ConsolePrint(kBanner);
  BuildTokenTable();
  if (gRunOptions.linkTypeOverride != kLinkNone) DefaultLinkType = gRunOptions.linkTypeOverride;
  if (!ReadConfig(gRunOptions.configPath)) {
    ReleaseRun();
    return 3;
  }

  AppendToLog(1, "Begin, Tervolan v2.0", true);
  if (LogLevel > 8) {
    char line[kExecutedLineMax + 1] = "Executed: ";
    size_t head = sizeof "Executed: " - 1;
    if (raw_command_line != nullptr) {
      std::snprintf(line + head, sizeof line - head, "%s", raw_command_line);
    } else {
      JoinCommandLine(argc, argv, line + head, sizeof line - head);
    }
    AppendToLog(9, line, true);
  }

  bool any_relinked = false;
  bool any_failed = false;
  if (gRunOptions.listPath != nullptr && !AreaSelection(gRunOptions.listPath)) any_failed = true;
  BuildKludgeTable();
  InitSubjectKeys(gRunOptions.subjectLength, gRunOptions.russianAsLatin);

  const size_t area_count = gAreaTable.count;
  // "-!" with no command words links every area, so only a run that really
  // runs a command instead of linking is announced as a script run.
  const bool command_only = gRunOptions.commandTemplate != nullptr && !gRunOptions.linkAfterCommand;
  if (area_count >= 1) LogMessage(4, "%s", command_only ? "Running script" : "Linking areas");
  size_t failed_count = 0;
  for (size_t i = 0; i < area_count; ++i) {
    const AreaOutcome outcome =
        ProcessArea(gAreaTable.entries[i], gRunOptions.commandTemplate, gRunOptions.linkAfterCommand);
    if (outcome == AreaOutcome::kRelinked) any_relinked = true;
    if (outcome == AreaOutcome::kFailed) ++failed_count;
  }
  if (failed_count > 0) any_failed = true;

  ReleaseRun();
  if (gRunOptions.deleteList && gRunOptions.listPath != nullptr) {
    // The list is the record of the areas that still wait for linking: it
    // goes only once each of them was linked or had nothing to link.
    if (failed_count == 0) {
      PlatformDeleteFile(gRunOptions.listPath);
    } else {
      LogMessage(1, "List file %s kept for the next run: %u of its %u areas failed", gRunOptions.listPath,
                 static_cast<unsigned>(failed_count), static_cast<unsigned>(area_count));
    }
  }
  AppendToLog(1, "End, Tervolan v2.0", true);
  return (any_relinked ? kExitRelinked : 0) | (any_failed ? kExitAreaFailed : 0);
}
