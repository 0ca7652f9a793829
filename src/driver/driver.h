// The run: command line, start-up, the area loop and the exit code.
#pragma once

// Runs the program on its arguments and returns the exit code.
// raw_command_line is the unsplit command line where the system hands one
// over (the area command is then taken from it), or null.
int RunProgram(int argc, char** argv, const char* raw_command_line);
