// A point where the test build of the program can pause, so that a test can
// act on a base while the program holds it (lock it, shrink it). The
// product's build does nothing here.
#pragma once

// point names the place, for instance "mapped"; path is the file concerned
// (the area tag at "updating", where a linker begins writing back).
void TestSeamReached(const char* point, const char* path);
