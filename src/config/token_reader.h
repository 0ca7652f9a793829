// Blank-separated tokens of a text file, line by line, decided by one
// byte-indexed state table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_handle.h"

// Bytes taken from the file per read.
constexpr size_t kTokenBlockSize = 4096;

// Reader status. The finished values are the two with the lowest bit set.
constexpr int kTokenReading = 0;
constexpr int kTokenEndOfFile = 1;
constexpr int kTokenReadError = 3;

// Fills the program-wide token table. Called once at start-up, before any
// TokenReader is used; calling it again rebuilds the same table.
void BuildTokenTable();

// Open the file into the reader with OpenWithRetry, then call ReadToken
// until finished(). The handle is closed when the reader is destroyed.
class TokenReader : public FileHandle {
 public:
  TokenReader() = default;

  // True: the next token of the current line stands in dest, zero-terminated,
  // with at most size - 1 characters (a longer run comes back in pieces, one
  // per call). False: the line has ended (finished() still false) or the file
  // has; dest is untouched. REQUIRES: size >= 2 (smaller sizes return false).
  bool ReadToken(char* dest, size_t size);

  // The end of the file was reached or a read failed.
  bool finished() const { return (status_ & 1) != 0; }
  int status() const { return status_; }
  // The last token returned filled its destination and the run of token
  // characters goes on: the rest comes back from the next call.
  bool last_token_cut() const { return last_token_cut_; }

 private:
  unsigned char buffer_[kTokenBlockSize];
  size_t position_ = 0;
  size_t end_ = 0;
  int status_ = kTokenReading;
  bool last_token_cut_ = false;
};
