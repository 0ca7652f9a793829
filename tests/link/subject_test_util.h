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
#include "config/area_table.h"
#include "support/link_files.h"

namespace subject_test {

using ::LinkOutcome;

// Links base_path + ".SQD" / ".SQI" in place with the current subject key
// settings.
inline LinkOutcome LinkFiles(const std::string& base_path, const char* area_tag) {
  LinkOutcome out = LinkBaseFiles(base_path, kLinkSubj, area_tag);
  if (!out.error.empty()) ADD_FAILURE() << out.error;
  return out;
}

}  // namespace subject_test
