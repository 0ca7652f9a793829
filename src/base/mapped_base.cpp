#include "base/mapped_base.h"

#include "log/log.h"
#include "platform/mapping.h"

MappedBase::~MappedBase() {
  Unmap();
  Close();
}

bool MappedBase::MapWhole(const char* path) {
  Unmap();
  uint64_t length = 0;
  uint8_t* data = is_open() ? PlatformMapWhole(handle(), &length) : nullptr;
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
