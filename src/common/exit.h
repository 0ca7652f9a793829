// Ending the program at once (out of memory while building the run's data).
#pragma once

// Flushes both console streams and ends the process with code.
[[noreturn]] void EndProgram(int code);
