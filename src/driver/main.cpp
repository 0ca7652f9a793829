#include "driver/driver.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  PlatformIgnoreBrokenPipe();
  return RunProgram(argc, argv);
}
