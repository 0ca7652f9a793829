#include "platform/terminal.h"

#include <windows.h>

unsigned PlatformStandardOutputColumns() {
  // A console answers with its screen buffer; a file or a pipe does not.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 80;
}
