// What a program that prints a listing needs to know about its standard
// output.
#pragma once

// The width of standard output in columns when it is a terminal (80 when
// the terminal does not tell); 0 when it is no terminal (a file or a pipe).
unsigned PlatformStandardOutputColumns();
