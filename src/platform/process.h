// Starting a program and waiting for it; how the program itself treats a
// console that went away.
#pragma once

// Readies the standard streams at program start, before any file is
// opened: a standard descriptor that was closed is opened on the null
// device (where there is none, it stays closed and what is written to it
// goes nowhere, since no file the program opens ever takes its number);
// and a write to a standard output whose reader has gone (a closed pipe)
// fails like any other write instead of ending the process, so that the
// run goes on to its end and its exit code. On Windows there is nothing to
// do: handles are not numbered like descriptors, and a broken pipe raises
// no signal.
void PlatformPrepareStandardStreams();

// Starts the command made of words (null-terminated), no shell in between,
// and waits for it to end. On POSIX words[0] is the program (searched along
// PATH) and words its argument vector; the child inherits the environment,
// the working directory and the standard streams, and no other descriptor,
// and gets the default handling of a broken pipe back, whatever
// PlatformPrepareStandardStreams did here. On Windows the words joined by
// blanks are the command line given to CreateProcessA; the child gets the
// environment, the current folder and the console, and no handle. Returns
// false when it could not be started; otherwise *exit_code is its exit
// status (POSIX: 128 plus the signal number when a signal ended it).
bool PlatformRunProcess(char* const* words, int* exit_code);
