/*
 * Prepares the standard streams before RunProgram prints, then exits with its result.
 */
#include "driver/driver.h"
#include "platform/arguments.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  PlatformPrepareStandardStreams();
  return RunProgram(argc, argv, PlatformRawCommandLine());
}
