// The settings of the run taken from the command line. Only the driver
// writes them (area selection may clear deleteList); every module may read
// them. They live with the console and log, the lowest room of the program
// above the platform layer, because the console itself obeys -q and every
// other room reports through it.
#pragma once

#include <cstdint>

struct CommandTemplate;

struct RunOptions {
  const char* configPath = nullptr;  // first plain argument or -c
  const char* listPath = nullptr;    // -f or -k; may be empty
  bool deleteList = false;           // -k, cleared when the list is a name
  bool quiet = false;                // -q
  bool dollarOnly = false;           // -$
  bool russianAsLatin = false;       // -p
  int32_t linkTypeOverride = 0;      // -t, 0 for none
  int32_t subjectLength = 0;         // -s
  CommandTemplate* commandTemplate = nullptr;  // -! / -!+, owned by the driver
  bool linkAfterCommand = true;      // off with -!
};

extern RunOptions gRunOptions;
