// Links a base on disk in place the way the area processing does: the data
// file opened for update and mapped, the linker run as the guarded region.
#pragma once

#include <cstdint>
#include <string>

#include "base/linker.h"
#include "common/file_handle.h"
#include "driver/process_area.h"
#include "platform/mapping.h"

struct LinkOutcome {
  bool ok = false;       // the linker's result
  int32_t changed = -1;
  int32_t total = -1;
  std::string error;     // set when the files could not even be opened or mapped
};

// Links base_path + ".SQD" / ".SQI" with link_type and the current subject
// key settings.
inline LinkOutcome LinkBaseFiles(const std::string& base_path, int32_t link_type, const char* area_tag) {
  LinkOutcome out;
  const std::string sqd = base_path + ".SQD";
  const std::string sqi = base_path + ".SQI";
  FileHandle data;
  if (!data.OpenWithRetry(sqd.c_str(), FileAccess::kUpdate, true)) {
    out.error = "cannot open " + sqd;
    return out;
  }
  uint64_t length = 0;
  uint8_t* view = PlatformMapWhole(data.handle(), &length);
  if (view == nullptr) {
    out.error = "cannot map " + sqd;
    return out;
  }
  LinkRun run;
  run.area_tag = area_tag;
  run.view.data = view;
  run.view.length = length;
  FileHandle index;
  out.ok = LinkMappedBase(link_type, &run, sqi.c_str(), &index, &out.changed, &out.total);
  PlatformUnmap(view, length, true);
  return out;
}
