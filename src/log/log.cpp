#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/run_options.h"
#include "platform/clock.h"
#include "platform/file.h"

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

void LogMessage(int level, const char* format, ...) {
  char line[kLogLineSize];
  size_t prefix = LogTimestamp(level, line);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
  va_end(args);

  if (!gRunOptions.quiet && (level < 9 || LogLevel > 8)) {
    FILE* console = g_reports_to_stderr_only ? stderr : stdout;
    if (ProgressLineOpen) {
      std::fputs("\r", console);
      ProgressLineOpen = false;
    }
    std::fputs(line + prefix, console);
    std::fputs("\n", console);
    std::fflush(console);
  }
  AppendToLog(level, line, false);
}

void AppendToLog(int level, const char* text, bool with_timestamp) {
  if (g_reports_to_stderr_only || LogFile[0] == '\0' || level > LogLevel) return;
  NativeHandle file = PlatformOpenAppend(LogFile);
  if (file == kInvalidHandle) {
    char failed[kLogFileMax + 1];
    std::memcpy(failed, LogFile, sizeof failed);
    LogFile[0] = '\0';
    LogMessage(1, "! Cannot open log file: %s", failed);
    return;
  }
  if (g_first_line) {
    g_first_line = false;
    PlatformWrite(file, "\r\n", 2);
  }
  if (with_timestamp) {
    char prefix[kTimestampSize];
    size_t length = LogTimestamp(level, prefix);
    PlatformWrite(file, prefix, length);
  }
  PlatformWrite(file, text, std::strlen(text));
  PlatformWrite(file, "\r\n", 2);
  PlatformClose(file);
}

void SendReportsToStandardErrorOnly() { g_reports_to_stderr_only = true; }

void ResetLogState() {
  g_reports_to_stderr_only = false;
  LogLevel = 8;
  LogLevelShow = false;
  LogFile[0] = '\0';
  ProgressLineOpen = false;
  g_first_line = true;
}
