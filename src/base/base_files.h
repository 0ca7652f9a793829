// The names of a base's two files. The configured path is the stem; the
// data file is stem + ".SQD" and the index stem + ".SQI". Where names are
// case-sensitive, other Squish tools often write ".sqd"/".sqi", so both
// spellings are looked for; the upper-case one wins when both exist. Where
// they are not (Windows), only the preferred spelling is tried.
#pragma once

#include <cstddef>

constexpr const char* kDataExtension = ".SQD";
constexpr const char* kIndexExtension = ".SQI";
// Every extension is this long; the path keeps this much room behind it.
constexpr size_t kBaseExtensionLength = 4;

enum class ExtensionCase { kUpper, kLower };

// Writes extension (".SQD" or ".SQI", given in upper case) into path at
// stem_length, in place, with its terminator: path must have room for
// stem_length + 5 bytes. The spelling is the preferred case when a file of
// that name exists, else the other case when that one exists, else upper
// case. Returns true when the written name exists (as any kind of file);
// *found receives the case written.
bool ResolveBaseFile(char* path, size_t stem_length, const char* extension, ExtensionCase preferred,
                     ExtensionCase* found);
