// The run: command line, start-up, the area loop and the exit code.
#pragma once

// Runs the program on its arguments and returns the exit code.
int RunProgram(int argc, char** argv);
