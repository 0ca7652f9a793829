// Starting a program and waiting for it; how the program itself treats a
// console that went away.
#pragma once

// Readies the standard streams at program start, before any file is
// opened: a standard descriptor that was closed is opened on the null
// device (where there is none, it stays closed and what is written to it
// goes nowhere, since no file the program opens ever takes its number);
// and a write to a standard output whose reader has gone (a closed pipe)
// fails like any other write instead of ending the process, so that the
// run goes on to its end and its exit code.
void PlatformPrepareStandardStreams();

// Starts words[0] (searched along PATH) with the argument vector words
// (null-terminated), no shell in between. The child inherits the
// environment, the working directory and the standard streams, and no other
// descriptor. Waits for it to end. Returns false when it could not be
// started; otherwise *exit_code is its exit status, or 128 plus the signal
// number when a signal ended it. The child gets the default handling of a
// broken pipe back, whatever PlatformPrepareStandardStreams did here.
bool PlatformRunProcess(char* const* words, int* exit_code);
