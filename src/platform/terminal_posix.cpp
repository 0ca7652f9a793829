/*
 * Takes the width from the terminal driver once isatty has ruled out files and pipes.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

unsigned PlatformStandardOutputColumns() {
  if (isatty(STDOUT_FILENO) != 1) return 0;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
