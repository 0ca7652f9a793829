/*
 * Builds each report once in a local buffer and sends it two ways: the console gets the text
 * without its prefix, the log file the whole line. The two have separate filters, so a report can
 * reach one and not the other. The log file is opened and closed again for each line. The state is
 * plain globals without locking, among them the open progress line, which a report has to end
 * before it prints.
 */
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/run_options.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/file.h"
#include "platform/output_style.h"

// At 8, level-9 lines reach neither the console nor the log file.
int LogLevel = 8;
bool LogLevelShow = false;
char LogFile[kLogFileMax + 1] = "";
bool ProgressLineOpen = false;

namespace {

bool g_first_line = true;
// Set by SendReportsToStandardErrorOnly.
bool g_reports_to_stderr_only = false;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// The remainders keep each number at two digits (2001 gives "01"), so the prefix takes 20
// characters, or 25 with a one- or two-digit level.
size_t LogTimestamp(int level, char* out) {
  LocalTime now = PlatformLocalTime();
  const char* month = (now.month >= 1 && now.month <= 12) ? kMonthNames[now.month - 1] : "???";
  int n = std::snprintf(out, kTimestampSize, "%02u %s %02u  %02u:%02u:%02u ", now.day % 100u, month,
                        now.year % 100u, now.hour % 100u, now.minute % 100u, now.second % 100u);
  if (n < 0) n = 0;
  size_t length = static_cast<size_t>(n);
  if (LogLevelShow) {
    int m = std::snprintf(out + length, kTimestampSize - length, "[%2u] ", static_cast<unsigned>(level));
    if (m > 0) length += static_cast<size_t>(m);
  }
  if (length >= kTimestampSize) length = kTimestampSize - 1;
  return length;
}

void ConsolePrint(const char* text) {
  if (gRunOptions.quiet) return;
  std::fputs(text, stdout);
  std::fflush(stdout);
}

namespace {

// Ends an open progress line before a report: on standard output with a
// line end where reports may go to another stream, else with a carriage
// return on the report's own console.
void BreakProgressLine(FILE* console) {
  if (!ProgressLineOpen) return;
  ProgressLineOpen = false;
  if (kFailuresOnStandardError) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  } else {
    std::fputs("\r", console);
  }
}

}  // namespace

void EndProgressLine(const char* line, size_t head_length) {
  if (gRunOptions.quiet) return;
  // Read before the flag is cleared below. With "Linking ABC 12" and a head of 11, an open line
  // gets only " 12".
  const bool reprint = !ProgressLineOpen && kFailuresOnStandardError;
  std::fputs(reprint ? line : line + head_length, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  ProgressLineOpen = false;
}

void ErrorNumberText(uint32_t error, char* out) {
  const char* reason = PlatformErrorReason(error);
  if (reason != nullptr) {
    std::snprintf(out, kErrorNumberTextSize, "%u: %s", static_cast<unsigned>(error), reason);
  } else {
    std::snprintf(out, kErrorNumberTextSize, "%u", static_cast<unsigned>(error));
  }
}

void LogMessage(int level, const char* format, ...) {
  char line[kLogLineSize];
  size_t prefix = LogTimestamp(level, line);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
  va_end(args);

  // The console filter looks at level 9 alone: with LogLevel 3, a level-5 report is still printed
  // but not logged.
  if (level < 9 || LogLevel > 8) {
    const char* report = line + prefix;
    // Tested on the formatted text behind the prefix, so arguments can also supply the "! ".
    const bool own_stream = kFailuresOnStandardError && report[0] == '!' && report[1] == ' ';
    if (own_stream || !gRunOptions.quiet) {
      FILE* console = (own_stream || g_reports_to_stderr_only) ? stderr : stdout;
      BreakProgressLine(console);
      std::fputs(report, console);
      std::fputs("\n", console);
      std::fflush(console);
    }
  }
  AppendToLog(level, line, false);
}

// A failed open reports through LogMessage, which calls back into this function. LogFile is
// emptied first, so that inner call returns at once and the failure is reported once; later lines
// skip the file.
void AppendToLog(int level, const char* text, bool with_timestamp) {
  if (g_reports_to_stderr_only || LogFile[0] == '\0' || level > LogLevel) return;
  uint32_t error = 0;
  NativeHandle file = PlatformOpenAppend(LogFile, &error);
  if (file == kInvalidHandle) {
    char failed[kLogFileMax + 1];
    // The report still needs the path after LogFile is emptied.
    std::memcpy(failed, LogFile, sizeof failed);
    LogFile[0] = '\0';
    if (PlatformErrorReason(error) != nullptr) {
      char number[kErrorNumberTextSize];
      ErrorNumberText(error, number);
      LogMessage(1, "! Cannot open log file: %s (%s)", failed, number);
    } else {
      LogMessage(1, "! Cannot open log file: %s", failed);
    }
    return;
  }
  const size_t line_end = sizeof kTextLineEnd - 1;
  // An empty line precedes the first line logged since the start or the last ResetLogState.
  if (g_first_line) {
    g_first_line = false;
    PlatformWrite(file, kTextLineEnd, line_end);
  }
  if (with_timestamp) {
    char prefix[kTimestampSize];
    size_t length = LogTimestamp(level, prefix);
    PlatformWrite(file, prefix, length);
  }
  PlatformWrite(file, text, std::strlen(text));
  PlatformWrite(file, kTextLineEnd, line_end);
  PlatformClose(file);
}

void SendReportsToStandardErrorOnly() { g_reports_to_stderr_only = true; }

// These values repeat the initializers above; keep both in step.
void ResetLogState() {
  g_reports_to_stderr_only = false;
  LogLevel = 8;
  LogLevelShow = false;
  LogFile[0] = '\0';
  ProgressLineOpen = false;
  g_first_line = true;
}
