// What the fuzz targets share: a scratch folder of their own for the files
// the code under test reads, and a loud stop when a check fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder (mkdtemp) made on the first call, under /dev/shm when it
// exists, else /tmp; removed again when the process ends normally.
const std::string& FuzzScratchDir();

// Removes every entry of the scratch folder (files the last input left).
void ClearFuzzScratchDir();

// Writes bytes to path, replacing the file; aborts on an I/O error (that is
// a fault of the machine, not of the input).
void WriteFuzzFile(const std::string& path, const void* data, size_t size);

// Reads a whole file; empty when it does not exist.
std::string ReadFuzzFile(const std::string& path);

// Prints the failed check and aborts, so that libFuzzer keeps the input.
[[noreturn]] void FuzzCheckFailed(const char* file, int line, const char* what);

#define FUZZ_CHECK(cond) \
  do {                                                    \
    if (!(cond)) FuzzCheckFailed(__FILE__, __LINE__, #cond); \
  } while (0)

// How the targets that read a base lay out their input: head bytes of
// choices, among them the index length as a 16-bit little-endian word at
// length_at, then the index (cut to what the input holds), then the base's
// main file. The input must hold the head bytes.
struct FuzzBaseInput {
  const uint8_t* index = nullptr;
  size_t index_size = 0;
  const uint8_t* base = nullptr;
  size_t base_size = 0;
};
FuzzBaseInput SplitFuzzBaseInput(const uint8_t* input, size_t input_size, size_t head, size_t length_at);

// The link type that the low two bits of a choice byte pick.
int32_t FuzzLinkType(uint8_t choice);

// Puts the log settings and the run options back to their start values,
// with quiet set (the targets report nothing on the console).
void ResetProgramState();
