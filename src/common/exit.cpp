/*
 * Ends the process through std::exit, so static destructors run but the callers' locals are not
 * destroyed.
 */
#include "common/exit.h"

#include <cstdio>
#include <cstdlib>

void EndProgram(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}
