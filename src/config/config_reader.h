// Reading the configuration file into the area table and the log settings.
#pragma once

// Configuration files read at once through Include, the outermost counted.
// An Include beyond that, or of a file already being read, is refused.
constexpr int kIncludeDepthMax = 16;

// Reads the configuration file at path: EchoArea lines are appended to
// gAreaTable; LogFile, LogLevel, LogLevelShow and LinkType set their
// settings; Include reads another file in place; the tags of NetArea,
// BadArea, DupeArea and LocalArea lines and of EchoArea lines marked -0 are
// kept (skipped_areas.h); other lines are ignored.
// Reads gRunOptions.dollarOnly and gRunOptions.linkTypeOverride. Returns
// false when the file could not be opened (reported) or was refused as an
// Include nested too deeply or leading back to a file being read
// (reported), true otherwise, whatever the contents. Ends the program with
// exit code 2 when an AreaEntry cannot be allocated. REQUIRES:
// BuildTokenTable() was called.
bool ReadConfig(const char* path);

// Puts the configuration state back to its start: an empty gAreaTable (its
// records released), no skipped areas kept and DefaultLinkType kLinkReply.
// For tests.
void ResetConfigState();
