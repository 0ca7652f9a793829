#include "platform/terminal.h"

#include <windows.h>

unsigned PlatformStandardOutputColumns() {
  // A console answers with its screen buffer; a file or a pipe does not.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return 0;
  // Colours are written as escape sequences, which a console shows as such
  // unless it is told to interpret them; one that cannot be (before Windows
  // 10) is treated as no terminal, so that it gets plain lines.
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) return 0;
  const DWORD kVirtualTerminalProcessing = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  if ((mode & kVirtualTerminalProcessing) == 0 && !SetConsoleMode(output, mode | kVirtualTerminalProcessing)) {
    return 0;
  }
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 80;
}
