// The test build's pause points. TERVOLAN_TEST_SEAM="POINT:DIR" makes the
// program, on reaching POINT, write the path it holds into DIR/reached and
// wait until DIR/release exists (at most 60 s), so that a test can change a
// base while the program has it open or mapped. TERVOLAN_TEST_FAIL_CLOSE=TAG
// makes the close of that area's data file after writing back fail. Only
// tervolan_seamed links this file; the product never reads the environment.
#include "base/seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"

namespace {

constexpr unsigned kPollMs = 10;
constexpr unsigned kMaxWaitMs = 60000;

}  // namespace

void TestSeamReached(const char* point, const char* path) {
  const char* setting = std::getenv("TERVOLAN_TEST_SEAM");
  if (setting == nullptr) return;
  const char* colon = std::strchr(setting, ':');
  if (colon == nullptr) return;
  if (std::string(setting, colon) != point) return;
  const std::string dir = colon + 1;

  const std::string reached = dir + "/reached";
  const std::string partial = reached + ".part";
  if (std::FILE* f = std::fopen(partial.c_str(), "wb")) {
    std::fputs(path, f);
    std::fclose(f);
    // Appears whole, so that a waiting test never reads half a path.
    std::rename(partial.c_str(), reached.c_str());
  }
  const std::string release = dir + "/release";
  for (unsigned waited = 0; waited < kMaxWaitMs && !PlatformPathExists(release.c_str()); waited += kPollMs) {
    PlatformSleepMs(kPollMs);
  }
}

void TestSeamClosing(NativeHandle handle, const char* area_tag) {
  const char* failing = std::getenv("TERVOLAN_TEST_FAIL_CLOSE");
  if (failing != nullptr && std::strcmp(failing, area_tag) == 0) PlatformClose(handle);
}
