// The command line of the thread viewer, tervolan-threads.
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadsOptions {
  bool check = false;                  // --check
  bool keys = false;                   // --keys
  int32_t link_type = 0;               // --type / -t; 0: the configuration's
  int32_t subject_length = 0;          // -s N: as tervolan's -s; 0: its default
  bool fold = false;                   // -p: as tervolan's -p
  const char* base_path = nullptr;     // --base
  const char* config_path = nullptr;   // the first operand, without --base
  const char* const* areas = nullptr;  // the further operands: area tags
  size_t area_count = 0;
};

enum class ThreadsCommand {
  kRun,      // options complete
  kHelp,     // --help: print the help text, exit 0
  kVersion,  // --version: print the version, exit 0
  kError,    // error holds the reason; print it with a hint, exit 2
};

// Reads argv[1..argc-1]. Options may stand anywhere before "--": --check,
// --keys, --type=T (or --type T, -t T, -tT) with T one of TimEd, Flat,
// Reply, Subj or their first letters (any letter case), --base=PATH (or
// --base PATH), -s N (or -sN; as tervolan's -s, for comparing with what
// it writes), -p (as tervolan's -p), --help, --version. The operands are CONFIG AREA... (at
// least one area), or none with --base. operands receives pointers into
// argv and must have room for argc of them; options->areas points into it.
// On kError a one-line reason is written into error (error_size bytes).
ThreadsCommand ParseThreadsCommandLine(int argc, char* const* argv, const char** operands, ThreadsOptions* options,
                                       char* error, size_t error_size);

// The link type that a --type value names, or 0.
int32_t ThreadsLinkTypeByName(const char* value);
