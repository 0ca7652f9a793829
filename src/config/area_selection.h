// Narrowing the area table to the areas named by -f / -k.
#pragma once

// list_path is the path of an area list file (the first token of each line
// is a tag) or, when no such file opens, the tag of one area; in that case
// gRunOptions.deleteList is cleared. Keeps in gAreaTable only the areas
// whose tag equals a name (A..Z folded), releasing the others, and leaves
// them in ascending tag order. A value that opens as no file and names no
// configured area is reported once ("! No list file or area named %s") and
// makes the result false, a failure of the run; running out of memory for
// the names ends the program with "! Not enough memory" and exit code 2.
// REQUIRES: BuildTokenTable() was called.
bool AreaSelection(const char* list_path);
