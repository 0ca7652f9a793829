// Runs LinkSubjects over a base on disk, for the subject-linking tests: the
// data file is mapped here and the linker body runs inside the guarded
// region, as the area processing does it.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <string>

#include "base/linker.h"
#include "common/file_handle.h"
#include "link/subject_link.h"
#include "platform/mapping.h"

namespace subject_test {

struct LinkOutcome {
  bool ok = false;
  int32_t changed = -1;
  int32_t total = -1;
};

struct LinkCall {
  const char* index_path;
  FileHandle* index_file;
  int32_t* changed;
  int32_t* total;
};

inline bool LinkBody(LinkRun* run, void* context) {
  LinkCall* call = static_cast<LinkCall*>(context);
  return LinkSubjects(run, call->index_path, call->index_file, call->changed, call->total);
}

// Links base_path + ".SQD" / ".SQI" in place with the current subject key
// settings.
inline LinkOutcome LinkFiles(const std::string& base_path, const char* area_tag) {
  LinkOutcome out;
  const std::string sqd = base_path + ".SQD";
  const std::string sqi = base_path + ".SQI";
  FileHandle data;
  if (!data.OpenWithRetry(sqd.c_str(), FileAccess::kUpdate, true)) {
    ADD_FAILURE() << "cannot open " << sqd;
    return out;
  }
  uint64_t length = 0;
  uint8_t* view = PlatformMapWhole(data.handle(), &length);
  if (view == nullptr) {
    ADD_FAILURE() << "cannot map " << sqd;
    return out;
  }
  LinkRun run;
  run.area_tag = area_tag;
  run.view.data = view;
  run.view.length = length;
  FileHandle index;
  LinkCall call = {sqi.c_str(), &index, &out.changed, &out.total};
  out.ok = RunGuarded(&run, LinkBody, &call);
  PlatformUnmap(view, length, true);
  return out;
}

}  // namespace subject_test
