// Runs LinkSubjects over a base on disk, for the subject-linking tests: the
// data file is mapped here and the linker body runs inside the guarded
// region, as the area processing does it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/linker.h"
#include "base/squish_layout.h"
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

// The ten link words of the header at header_offset in a data file's bytes.
inline void ReadLinkWords(const std::string& sqd, uint64_t header_offset, uint32_t words[10]) {
  for (int k = 0; k < 10; ++k) {
    const uint64_t at = header_offset + kReplyToOffset + 4u * static_cast<uint64_t>(k);
    words[k] = at + 4 <= sqd.size() ? Load32LE(reinterpret_cast<const uint8_t*>(sqd.data()) + at) : 0xFFFFFFFFu;
  }
}

// A fresh scratch folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/tervolan_subj_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    if (made != nullptr) path_ = made;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace subject_test
