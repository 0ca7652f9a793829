// The owner of an open data file and its mapped view.
#pragma once

#include <cstdint>

#include "base/linker.h"
#include "common/file_handle.h"

class MappedBase : public FileHandle {
 public:
  MappedBase() = default;
  // Unmaps, then closes the file.
  ~MappedBase() override;

  // Maps the whole open file for reading and writing in place. On failure
  // (also for a file of length 0) reports "! Error reading file %s" with
  // path and returns false; the file stays open.
  bool MapWhole(const char* path);
  // The same for a file open for reading only: the view must not be written.
  bool MapWholeReadOnly(const char* path);

  // Releases the view; the file stays open. With flush set, the changes are
  // scheduled for writing first. Does nothing when nothing is mapped.
  void Unmap(bool flush = false);

  bool is_mapped() const { return view_.data != nullptr; }
  const BaseView& view() const { return view_; }

 private:
  bool Map(const char* path, bool writable);

  BaseView view_;
};
