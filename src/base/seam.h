// A point where the test build of the program can pause, so that a test can
// act on a base while the program holds it (lock it, shrink it). The
// product's build does nothing here.
#pragma once

#include "platform/file.h"

// point names the place, for instance "mapped"; path is the file concerned
// (the area tag at "updating", where a linker begins writing back).
void TestSeamReached(const char* point, const char* path);

// Where the program closes the data file of area_tag after writing links
// to it. The test build, with TERVOLAN_TEST_FAIL_CLOSE naming that tag,
// closes handle here already, so that the program's own close of it fails
// as a network file system's may.
void TestSeamClosing(NativeHandle handle, const char* area_tag);
