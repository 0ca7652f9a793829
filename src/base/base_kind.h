// Which kind of message base an area's configured path names. The path is
// a stem: a Squish base is stem.SQD and stem.SQI, a Jam base stem.jhr,
// stem.jdx, stem.jdt (and stem.jlr, which readers create); a *.MSG area is
// a folder of its own. Where names are case-sensitive both spellings of an
// extension are looked for, as ResolveBaseFile does.
#pragma once

#include <cstddef>

constexpr const char* kJamHeaderExtension = ".JHR";
constexpr const char* kJamIndexExtension = ".JDX";

enum class BaseKind {
  kSquish,     // the Squish data file exists, or no base file does (opening
               // it then reports the missing file)
  kJam,        // a Jam header file exists and no Squish data file
  kBoth,       // a Squish data file and a Jam header file at one path
  kMsgFolder,  // the path is a folder and neither base file exists
};

// Looks at the files at the stem path[0..stem_length). path must have room
// for stem_length + 5 bytes; on return it holds the stem alone again.
BaseKind FindBaseKind(char* path, size_t stem_length);
