/*
 * Prepares the standard streams first, then returns the viewer's exit code.
 */
#include "driver/threads_driver.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  PlatformPrepareStandardStreams();
  return RunThreadsProgram(argc, argv);
}
