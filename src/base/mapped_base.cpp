/*
 * Holds one view of an open file at a time: both mapping calls go through Map, which drops the old
 * view before asking the platform for another.
 */
#include "base/mapped_base.h"

#include "log/log.h"
#include "platform/mapping.h"

MappedBase::~MappedBase() {
  // Unmapped while the file is still open, and without a flush request.
  Unmap();
  Close();
}

bool MappedBase::MapWhole(const char* path) { return Map(path, true); }

bool MappedBase::MapWholeReadOnly(const char* path) { return Map(path, false); }

bool MappedBase::Map(const char* path, bool writable) {
  Unmap();
  uint64_t length = 0;
  uint8_t* data = nullptr;
  if (is_open()) data = writable ? PlatformMapWhole(handle(), &length) : PlatformMapWholeReadOnly(handle(), &length);
  if (data == nullptr) {
    LogMessage(1, "! Error reading file %s", path);
    return false;
  }
  view_.data = data;
  view_.length = length;
  return true;
}

void MappedBase::Unmap(bool flush) {
  if (view_.data == nullptr) return;
  PlatformUnmap(view_.data, view_.length, flush);
  view_.data = nullptr;
  view_.length = 0;
}
