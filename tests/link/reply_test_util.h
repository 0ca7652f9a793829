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
#include <vector>

#include "base/linker.h"
#include "base/squish_layout.h"
#include "common/file_handle.h"
#include "link/reply_chains.h"
#include "log/log.h"
#include "platform/mapping.h"
#include "support/link_files.h"
#include "support/sidecar_json.h"
#include "support/temp_dir.h"

namespace reply_test {

// The whole file, or nothing when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

using ::LinkOutcome;

// Links base_path + ".SQD" / ".SQI" in place.
inline LinkOutcome LinkFiles(const std::string& base_path, int32_t link_type, const char* area_tag) {
  LinkOutcome out = LinkBaseFiles(base_path, link_type, area_tag);
  if (!out.error.empty()) ADD_FAILURE() << out.error;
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

// Compares the link words of every indexed message in sqd (a fixture base
// after one run of link type type_name over original_sqd) with the
// sidecar's expectation, and checks that no other byte changed.
inline void ExpectSidecarLinks(const JsonValue& sidecar, const char* type_name, const std::string& original_sqd,
                               const std::string& sqd) {
  ASSERT_EQ(sqd.size(), original_sqd.size());
  const JsonValue* header = sidecar.Find("header");
  const JsonValue* messages = sidecar.Find("messages");
  const JsonValue* expected = sidecar.Find("expected");
  ASSERT_TRUE(header != nullptr && messages != nullptr && expected != nullptr);
  ASSERT_NE(header->Find("sz_sqhdr_ofs130"), nullptr);
  const uint64_t frame_header_size = static_cast<uint64_t>(header->Find("sz_sqhdr_ofs130")->AsInt());
  const JsonValue* by_type = expected->Find("by_link_type");
  ASSERT_TRUE(by_type != nullptr && by_type->Find(type_name) != nullptr);
  const JsonValue* links = by_type->Find(type_name)->Find("links");
  ASSERT_NE(links, nullptr);
  std::vector<bool> link_byte(sqd.size(), false);
  for (const JsonValue& m : messages->items) {
    const uint32_t umsgid = static_cast<uint32_t>(m.Find("umsgid")->AsInt());
    const uint64_t header_offset = static_cast<uint64_t>(m.Find("frame_offset")->AsInt()) + frame_header_size;
    const JsonValue* want = links->Find(std::to_string(umsgid));
    ASSERT_NE(want, nullptr) << "no expectation for umsgid " << umsgid;
    ASSERT_EQ(want->items.size(), 10u);
    for (int w = 0; w < 10; ++w) {
      const uint64_t at = header_offset + kReplyToOffset + 4 * w;
      ASSERT_LE(at + 4, sqd.size());
      const uint32_t got = Load32LE(reinterpret_cast<const uint8_t*>(sqd.data() + at));
      EXPECT_EQ(got, static_cast<uint32_t>(want->items[w].AsInt()))
          << "umsgid " << umsgid << (w == 0 ? " replyto" : " replies[" + std::to_string(w - 1) + "]");
      for (int b = 0; b < 4; ++b) link_byte[at + b] = true;
    }
  }
  for (size_t i = 0; i < sqd.size(); ++i) {
    if (!link_byte[i]) {
      ASSERT_EQ(sqd[i], original_sqd[i]) << "byte " << i << " outside the link words changed";
    }
  }
}

// The changed count that the sidecar expects for one run of type_name.
inline int64_t SidecarChanged(const JsonValue& sidecar, const char* type_name) {
  const JsonValue* expected = sidecar.Find("expected");
  const JsonValue* by_type = expected != nullptr ? expected->Find("by_link_type") : nullptr;
  const JsonValue* one = by_type != nullptr ? by_type->Find(type_name) : nullptr;
  const JsonValue* changed = one != nullptr ? one->Find("changed") : nullptr;
  EXPECT_NE(changed, nullptr) << "no changed count for " << type_name;
  return changed != nullptr ? changed->AsInt() : -1;
}

}  // namespace reply_test
