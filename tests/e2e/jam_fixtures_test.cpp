// End to end, with the built program, on the Jam bases that the Husky
// tools and an editor wrote (the shared Jam fixture): every base of every
// state, linked by every link type on a copy, gets the words its sidecar
// gives every live message, the changed count it gives, ModCounter + 1
// exactly when something changed, and no other byte of any of its files
// changed; a second run changes nothing. The 10,000-message area is
// unpacked from its archive (with tar and xz) and checked the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "support/fixtures.h"
#include "support/jam_writer.h"
#include "support/run_binary.h"
#include "support/sidecar_json.h"
#include "support/squish_writer.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

const char* const kLinkTypes[] = {"TimEd", "Flat", "Reply", "Subj"};
const char* const kJamExtensions[] = {".jhr", ".jdx", ".jdt", ".jlr"};

// What one live message must hold after a run of each link type.
struct ExpectedMessage {
  uint64_t header_offset = 0;
  JamLinks after[4];
};

struct ExpectedBase {
  std::string tag;
  std::string folder;  // the files' folder
  std::string stem;    // their name without extension
  int live = 0;
  int changed[4] = {0, 0, 0, 0};
  std::vector<ExpectedMessage> messages;
};

uint32_t Word(const std::string& bytes, uint64_t at) {
  return Load32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

bool LoadSidecar(const std::string& path, const std::string& folder, ExpectedBase* out, std::string* error) {
  JsonValue json;
  if (!ReadJsonFile(path, &json, error)) return false;
  out->tag = json.Find("tag")->text;
  out->folder = folder;
  out->stem = json.Find("base")->text;
  out->live = static_cast<int>(json.Find("live")->AsInt());
  for (int t = 0; t < 4; ++t) out->changed[t] = static_cast<int>(json.Find("changed")->Find(kLinkTypes[t])->AsInt());
  for (const JsonValue& m : json.Find("messages")->items) {
    if (m.Find("deleted")->boolean) continue;
    ExpectedMessage e;
    e.header_offset = static_cast<uint64_t>(m.Find("header_offset")->AsInt());
    for (int t = 0; t < 4; ++t) {
      const JsonValue* words = m.Find("after")->Find(kLinkTypes[t]);
      e.after[t] = {static_cast<uint32_t>(words->items[0].AsInt()), static_cast<uint32_t>(words->items[1].AsInt()),
                    static_cast<uint32_t>(words->items[2].AsInt())};
    }
    out->messages.push_back(e);
  }
  return true;
}

// big/real.expect.csv: number, deleted, the words before, then ReplyTo,
// Reply1st, ReplyNext for TimEd, Flat, Reply and Subj; the header offsets
// come from the index.
bool LoadBigArea(const std::string& folder, ExpectedBase* out, std::string* error) {
  JsonValue json;
  if (!ReadJsonFile(JamFixturesDir() + "/big/real.json", &json, error)) return false;
  out->tag = json.Find("tag")->text;
  out->folder = folder;
  out->stem = json.Find("base")->text;
  out->live = static_cast<int>(json.Find("live")->AsInt());
  for (int t = 0; t < 4; ++t) out->changed[t] = static_cast<int>(json.Find("changed")->Find(kLinkTypes[t])->AsInt());
  const std::string jdx = ReadFileBytes(folder + "/real.jdx");
  std::istringstream csv(ReadFileBytes(folder + "/real.expect.csv"));
  std::string line;
  std::getline(csv, line);  // the column names
  size_t record = 0;
  while (std::getline(csv, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    const size_t index_record = record++;
    if (cells.size() >= 2 && cells[1] == "1") continue;
    if (cells.size() != 17 || jdx.size() < 8 * (index_record + 1)) {
      *error = "unexpected row " + line;
      return false;
    }
    ExpectedMessage e;
    e.header_offset = Word(jdx, 8 * index_record + kJamIndexHdrOffsetOffset);
    for (int t = 0; t < 4; ++t) {
      e.after[t] = {static_cast<uint32_t>(std::stoul(cells[5 + 3 * t])),
                    static_cast<uint32_t>(std::stoul(cells[6 + 3 * t])),
                    static_cast<uint32_t>(std::stoul(cells[7 + 3 * t]))};
    }
    out->messages.push_back(e);
  }
  return true;
}

class JamFixturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveJamFixtures()) {
      GTEST_SKIP() << "Jam fixture not found at " << JamFixturesDir() << " (TERVOLAN_FIXTURES_DIR)";
    }
    ASSERT_FALSE(dir_.path().empty());
  }

  ProgramResult Run(const std::string& config) {
    ProgramOptions options;
    options.working_dir = dir_.path();
    options.timeout_ms = 120000;
    ProgramResult r = RunProgram(TERVOLAN_BINARY, {config}, options);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.signal) << r.output;
    return r;
  }

  // Links a copy of the base by each link type and checks every word,
  // every other byte, the counts and a second run.
  void CheckBase(const ExpectedBase& base) {
    std::vector<std::string> original;
    for (const char* ext : kJamExtensions) original.push_back(ReadFileBytes(base.folder + "/" + base.stem + ext));
    ASSERT_FALSE(original[0].empty()) << base.folder << "/" << base.stem;
    for (int t = 0; t < 4; ++t) {
      SCOPED_TRACE(base.tag + " " + kLinkTypes[t]);
      const std::string stem = dir_.File(std::string(kLinkTypes[t]) + "-" + base.stem);
      for (size_t e = 0; e < 4; ++e) {
        if (!original[e].empty()) {
          ASSERT_TRUE(WriteFileBytes(stem + kJamExtensions[e], original[e]));
        }
      }
      const std::string config = dir_.File("tervolan.cfg");
      ASSERT_TRUE(WriteFileBytes(config, std::string("LinkType ") + kLinkTypes[t] + "\nEchoArea " + base.tag + " " +
                                             stem + "\n"));
      ProgramResult r = Run(config);
      const std::string counts = ": " + std::to_string(base.changed[t]) + " of " + std::to_string(base.live) + "\n";
      EXPECT_NE(std::string::npos, r.output.find("Linking " + base.tag + counts)) << r.output;

      const std::string jhr = ReadFileBytes(stem + ".jhr");
      ASSERT_EQ(original[0].size(), jhr.size());
      std::string restored = jhr;
      for (const ExpectedMessage& m : base.messages) {
        const JamLinks got = ReadJamLinks(jhr, m.header_offset);
        EXPECT_TRUE(got == m.after[t]) << "header at " << m.header_offset << ": " << got.reply_to << " "
                                       << got.reply_1st << " " << got.reply_next;
        restored.replace(m.header_offset + kJamReplyToOffset, 12, original[0], m.header_offset + kJamReplyToOffset, 12);
      }
      const uint32_t counter = Word(original[0], kJamModCounterOffset);
      EXPECT_EQ(base.changed[t] > 0 ? counter + 1 : counter, Word(jhr, kJamModCounterOffset));
      restored.replace(kJamModCounterOffset, 4, original[0], kJamModCounterOffset, 4);
      EXPECT_TRUE(restored == original[0]) << "a byte besides the link words and ModCounter changed";
      for (size_t e = 1; e < 4; ++e) {
        EXPECT_TRUE(ReadFileBytes(stem + kJamExtensions[e]) == original[e]) << kJamExtensions[e];
      }

      ProgramResult again = Run(config);
      EXPECT_NE(std::string::npos, again.output.find("Linking " + base.tag + ": 0 of " + std::to_string(base.live) +
                                                     "\n"))
          << again.output;
      EXPECT_TRUE(ReadFileBytes(stem + ".jhr") == jhr);
    }
  }

  TempDir dir_;
};

TEST_F(JamFixturesTest, EveryBaseLinksAsItsSidecarSays) {
  int checked = 0;
  for (const char* state : {"round1", "round2", "golded"}) {
    const std::string sidecars = JamFixturesDir() + "/sidecars/" + state;
    const std::string folder = JamFixturesDir() + "/" + state + "/msgbase";
    for (const char* stem : {"bad", "dupe", "fidosoft.husky", "fidotest", "netmail", "r50.chat", "r50.sysop",
                             "ru.internet", "ru.linux", "su.general", "su.humor"}) {
      const std::string sidecar = sidecars + "/" + stem + ".json";
      if (ReadFileBytes(sidecar).empty()) continue;  // not in every state
      SCOPED_TRACE(sidecar);
      ExpectedBase base;
      std::string error;
      ASSERT_TRUE(LoadSidecar(sidecar, folder, &base, &error)) << error;
      CheckBase(base);
      ++checked;
    }
  }
  // 9 bases after round 1, 11 after round 2, the edited one.
  EXPECT_EQ(21, checked);
}

TEST_F(JamFixturesTest, TheLargeAreaLinksAsItsSidecarSays) {
  if (kWindowsBuild) GTEST_SKIP() << "the large area is unpacked with tar and xz, which this test runs on POSIX only";
  ProgramResult xz = RunProgram("/bin/sh", {"-c", "command -v xz"});
  if (xz.exit_code != 0) GTEST_SKIP() << "xz is not installed: the large area in big/real.tar.xz is not checked";
  const std::string folder = dir_.File("big");
  ASSERT_TRUE(MakeFolder(folder));
  ProgramResult tar = RunProgram("/bin/sh", {"-c", "tar -xJf \"$0\" -C \"$1\"", JamFixturesDir() + "/big/real.tar.xz",
                                             folder});
  ASSERT_EQ(0, tar.exit_code) << tar.output;
  ExpectedBase base;
  std::string error;
  ASSERT_TRUE(LoadBigArea(folder, &base, &error)) << error;
  EXPECT_EQ(static_cast<size_t>(base.live), base.messages.size());
  CheckBase(base);
}

}  // namespace
