// Runs LinkReplyChains over a base in a scratch folder, for the reply-chain
// tests: the data file is mapped here and the linker body runs inside the
// guarded region, as the area processing does it.
#pragma once

#include <gtest/gtest.h>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/linker.h"
#include "common/file_handle.h"
#include "link/reply_chains.h"
#include "log/log.h"
#include "platform/mapping.h"
#include "support/temp_dir.h"

namespace reply_test {

// The whole file, or nothing when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct LinkOutcome {
  bool ok = false;
  int32_t changed = -1;
  int32_t total = -1;
};

struct LinkCall {
  int32_t link_type;
  const char* index_path;
  FileHandle* index_file;
  int32_t* changed;
  int32_t* total;
};

inline bool LinkBody(LinkRun* run, void* context) {
  LinkCall* call = static_cast<LinkCall*>(context);
  return LinkReplyChains(call->link_type, run, call->index_path, call->index_file, call->changed, call->total);
}

// Links base_path + ".SQD" / ".SQI" in place.
inline LinkOutcome LinkFiles(const std::string& base_path, int32_t link_type, const char* area_tag) {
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
  LinkCall call = {link_type, sqi.c_str(), &index, &out.changed, &out.total};
  out.ok = RunGuarded(&run, LinkBody, &call);
  PlatformUnmap(view, length, true);
  return out;
}

// A fresh scratch folder with a log file that catches every report.
class ScratchDir {
 public:
  ScratchDir() { EXPECT_FALSE(dir_.path().empty()) << "no scratch folder"; }
  const std::string& path() const { return dir_.path(); }
  std::string Log() const { return ReadWhole(dir_.File("tervolan.log")); }
  // Sends every report, level 9 too, into the folder's log file.
  void CatchReports() const {
    ResetLogState();
    LogLevel = 9;
    std::snprintf(LogFile, sizeof LogFile, "%s", dir_.File("tervolan.log").c_str());
  }

 private:
  TempDir dir_;
};

}  // namespace reply_test
