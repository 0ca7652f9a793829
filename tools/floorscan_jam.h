// floorscan's Jam floor: the least work that any linking of a Jam base has
// to do. Kept apart from the Squish floor in floorscan.cpp.
#pragma once

// floorscan --jam [--write] [--subject] [--no-prefetch] PATH; argv[0] is
// "--jam". Returns the exit status.
int JamFloorMain(int argc, char** argv);
