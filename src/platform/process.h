// Starting a program and waiting for it.
#pragma once

// Starts words[0] (searched along PATH) with the argument vector words
// (null-terminated), no shell in between. The child inherits the
// environment, the working directory and the standard streams, and no other
// descriptor. Waits for it to end. Returns false when it could not be
// started; otherwise *exit_code is its exit status, or 128 plus the signal
// number when a signal ended it.
bool PlatformRunProcess(char* const* words, int* exit_code);
