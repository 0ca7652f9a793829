/*
 * Gives no reason for any number, so ErrorNumberText prints digits alone.
 */
#include "platform/error_text.h"

const char* PlatformErrorReason(uint32_t) { return nullptr; }
