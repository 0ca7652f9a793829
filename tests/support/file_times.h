// The modification time of files, for tests that check when the program
// stamps a base and when it leaves it alone.
#pragma once

#include <string>

// The modification time of a file in nanoseconds since 1 January 1970
// (UTC); -1 when the file is missing.
long long ModificationTime(const std::string& path);

// Sets the modification and access times of a file to seconds since 1
// January 1970 (UTC); false on failure.
bool SetFileTimes(const std::string& path, long long seconds);
