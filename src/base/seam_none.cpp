/*
 * Gives both seams empty bodies, so reaching one changes nothing.
 */
#include "base/seam.h"

void TestSeamReached(const char*, const char*) {}

void TestSeamClosing(NativeHandle, const char*) {}
