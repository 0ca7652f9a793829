// The Husky tosser's flow on the shared fixture (bases, ImportLogs and a
// squish.cfg written by the Husky tools): examples/husky-toss.sh run round
// after round in a copy of a node's folder, with stand-ins for hpt and
// fconf2squish that put each round's tossed bases and ImportLog lines in
// place. Checked each round: the console, the exit code, the log, the
// link words against the sidecars, every other byte, and the links as the
// viewer checks them. Then the nights that go wrong: an area that fails,
// a configuration that cannot be read, and where the fidoconfig is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "e2e/driver_support.h"
#include "support/fixtures.h"
#include "support/sidecar_json.h"
#include "support/system.h"

namespace {

// The Squish bases Tervolan links in this fixture (-$ in squish.cfg), the
// Jam base it links too when the ImportLog names it, and the files it must
// leave alone.
const char* const kLinkedBases[] = {"su.general", "fidosoft.husky", "ru.linux"};
const char* const kJamBase = "r50.sysop";
const char* const kUntouched[] = {"msgbase/netmail.sqd", "msgbase/netmail.sqi", "msgbase/r50.sysop.jdt",
                                  "msgbase/r50.sysop.jdx", "msgbase/su.humor/1.msg"};

using Words = std::vector<uint32_t>;  // replyto, replies[0..8] (Jam: ReplyTo, Reply1st, ReplyNext)

// The three link words of every live message of a Jam base, by number.
std::map<uint32_t, Words> ReadJamWords(const std::string& stem) {
  const std::string jhr = ReadFileBytes(stem + ".jhr");
  const std::string jdx = ReadFileBytes(stem + ".jdx");
  std::map<uint32_t, Words> links;
  if (jhr.size() < kJamBaseHeaderSize) return links;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(jhr.data());
  const uint32_t base_number = Load32LE(data + kJamBaseMsgNumOffset);
  for (size_t k = 0; 8 * (k + 1) <= jdx.size(); ++k) {
    const uint32_t header = Load32LE(reinterpret_cast<const uint8_t*>(jdx.data()) + 8 * k + 4);
    if (header == kJamIndexDeleted || header + kJamMessageHeaderSize > jhr.size()) continue;
    Words& w = links[base_number + static_cast<uint32_t>(k)];
    for (int n = 0; n < 3; ++n) w.push_back(Load32LE(data + header + kJamReplyToOffset + 4 * n));
  }
  return links;
}

// Writes the link words of the given numbers into a Jam base's headers.
void WriteJamWords(const std::string& stem, const std::map<uint32_t, Words>& links) {
  std::string jhr = ReadFileBytes(stem + ".jhr");
  const std::string jdx = ReadFileBytes(stem + ".jdx");
  uint8_t* data = reinterpret_cast<uint8_t*>(&jhr[0]);
  const uint32_t base_number = Load32LE(data + kJamBaseMsgNumOffset);
  for (size_t k = 0; 8 * (k + 1) <= jdx.size(); ++k) {
    auto it = links.find(base_number + static_cast<uint32_t>(k));
    if (it == links.end()) continue;
    const uint32_t header = Load32LE(reinterpret_cast<const uint8_t*>(jdx.data()) + 8 * k + 4);
    for (int n = 0; n < 3; ++n) Store32LE(data + header + kJamReplyToOffset + 4 * n, it->second[n]);
  }
  ASSERT_TRUE(WriteFileBytes(stem + ".jhr", jhr));
}

// The link words of every message of a base, by umsgid (through its index).
std::map<uint32_t, Words> ReadLinkWords(const std::string& stem) {
  const std::string sqd = ReadFileBytes(stem + ".sqd");
  const std::string sqi = ReadFileBytes(stem + ".sqi");
  std::map<uint32_t, Words> links;
  if (sqd.size() < kBaseHeaderMinLength) return links;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(sqd.data());
  const uint32_t frame_header = Load16LE(data + kBaseFrameHeaderSizeOffset);
  for (size_t at = 0; at + kIndexRecordSize <= sqi.size(); at += kIndexRecordSize) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(sqi.data()) + at;
    const uint64_t header = Load32LE(record + kIndexFrameOffsetOffset) + uint64_t{frame_header};
    if (header + kMessageHeaderSize > sqd.size()) continue;
    Words& w = links[Load32LE(record + kIndexUmsgidOffset)];
    for (int k = 0; k < 10; ++k) w.push_back(Load32LE(data + header + kReplyToOffset + 4 * k));
  }
  return links;
}

// Writes the given link words into the headers of the same umsgids.
void WriteLinkWords(const std::string& stem, const std::map<uint32_t, Words>& links) {
  std::string sqd = ReadFileBytes(stem + ".sqd");
  const std::string sqi = ReadFileBytes(stem + ".sqi");
  uint8_t* data = reinterpret_cast<uint8_t*>(&sqd[0]);
  const uint32_t frame_header = Load16LE(data + kBaseFrameHeaderSizeOffset);
  for (size_t at = 0; at + kIndexRecordSize <= sqi.size(); at += kIndexRecordSize) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(sqi.data()) + at;
    auto it = links.find(Load32LE(record + kIndexUmsgidOffset));
    if (it == links.end()) continue;
    const uint64_t header = Load32LE(record + kIndexFrameOffsetOffset) + uint64_t{frame_header};
    for (int k = 0; k < 10; ++k) Store32LE(data + header + kReplyToOffset + 4 * k, it->second[k]);
  }
  ASSERT_TRUE(WriteFileBytes(stem + ".sqd", sqd));
}

// The link words a correct run leaves, from a sidecar.
std::map<uint32_t, Words> SidecarLinks(const std::string& path) {
  JsonValue sidecar;
  std::string error;
  std::map<uint32_t, Words> links;
  EXPECT_TRUE(ReadJsonFile(path, &sidecar, &error)) << path << ": " << error;
  const JsonValue* messages = sidecar.Find("messages");
  if (messages == nullptr) return links;
  for (const JsonValue& m : messages->items) {
    Words& w = links[static_cast<uint32_t>(m.Find("umsgid")->AsInt())];
    w.push_back(static_cast<uint32_t>(m.Find("replyto_after")->AsInt()));
    for (const JsonValue& r : m.Find("replies_after")->items) w.push_back(static_cast<uint32_t>(r.AsInt()));
  }
  return links;
}

// Every byte of a linked base but its link words is as hpt wrote it.
void ExpectOnlyLinkWordsChanged(const std::string& tossed, const std::string& linked) {
  const std::string before = ReadFileBytes(tossed + ".sqd");
  std::string after = ReadFileBytes(linked + ".sqd");
  ASSERT_EQ(after.size(), before.size()) << linked;
  EXPECT_EQ(ReadFileBytes(linked + ".sqi"), ReadFileBytes(tossed + ".sqi")) << linked;
  // Put the tossed base's link words back: the rest must then be equal.
  const std::string copy = linked + ".check";
  ASSERT_TRUE(WriteFileBytes(copy + ".sqd", after));
  ASSERT_TRUE(WriteFileBytes(copy + ".sqi", ReadFileBytes(linked + ".sqi")));
  WriteLinkWords(copy, ReadLinkWords(tossed));
  EXPECT_TRUE(ReadFileBytes(copy + ".sqd") == before) << linked << ": a byte outside the link words changed";
  std::remove((copy + ".sqd").c_str());
  std::remove((copy + ".sqi").c_str());
}

std::string Banner(const std::string& lines) { return std::string(e2e::kBanner) + lines; }

class HuskyFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kWindowsBuild) GTEST_SKIP() << "the Husky flow is a POSIX shell script's";
    if (!HaveHuskyFixtures()) {
      GTEST_SKIP() << "Husky fixture not found at " << HuskyFixturesDir() << " (TERVOLAN_FIXTURES_DIR)";
    }
    fixture_ = HuskyFixturesDir();
    ASSERT_FALSE(node_.path().empty());
    ASSERT_FALSE(state_.path().empty());
    // The node's folder as the sysop has it before the first toss: the
    // fidoconfig and the defaults file for fconf2squish, nothing tossed yet.
    Shell("cp '" + fixture_ + "/config' '" + fixture_ + "/squish.def' '" + node_.path() + "/' && mkdir -p '" +
          node_.File("log") + "' '" + node_.File("msgbase") + "' '" + node_.File("bin") + "' && chmod -R u+w '" +
          node_.path() + "'");
    // Stand-ins: "hpt toss" puts the round's bases in place and appends the
    // round's ImportLog lines (none: no file, as hpt does); fconf2squish
    // writes the squish.cfg that the real one wrote from this fidoconfig.
    // Both note how they were called.
    WriteScript("bin/hpt",
                "echo \"hpt $*\" >> calls.txt\n"
                "[ \"$1\" = toss ] || exit 0\n"
                "[ -d \"$HPT_ROUND/msgbase\" ] && cp -R \"$HPT_ROUND/msgbase/.\" msgbase/\n"
                "[ -s \"$HPT_ROUND/import.add\" ] && cat \"$HPT_ROUND/import.add\" >> log/import.log\n"
                "exit 0\n");
    WriteScript("bin/fconf2squish",
                "echo \"fconf2squish $* (FIDOCONFIG=$FIDOCONFIG)\" >> calls.txt\n"
                "cp '" + fixture_ + "/squish.cfg' \"$1\" && chmod u+w \"$1\"\n");
  }

  void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  void WriteScript(const std::string& name, const std::string& body) {
    ASSERT_TRUE(WriteFileBytes(node_.File(name), "#!/bin/sh\n" + body));
    ASSERT_EQ(chmod(node_.File(name).c_str(), 0755), 0);
  }

  // What the next "hpt toss" brings: bases from folder (or nothing), and
  // the ImportLog lines it appends.
  void NextToss(const std::string& folder, const std::string& import_lines) {
    Shell("rm -rf '" + state_.File("msgbase") + "'");
    if (!folder.empty()) Shell("cp -R '" + folder + "' '" + state_.File("msgbase") + "' && chmod -R u+w '" + state_.path() + "'");
    ASSERT_TRUE(WriteFileBytes(state_.File("import.add"), import_lines));
  }

  // Runs the script as cron would, with FIDOCONFIG naming the node's
  // fidoconfig unless extra says otherwise (an entry replaces one of the
  // same name).
  ProgramResult RunTossScript(const std::vector<std::string>& extra = {}) {
    ProgramOptions options;
    options.working_dir = "/";
    const char* path = std::getenv("PATH");
    options.environment = {"FIDO_DIR=" + node_.path(), "FIDOCONFIG=" + node_.File("config"),
                           "TERVOLAN=" TERVOLAN_BINARY, "HPT_ROUND=" + state_.path(),
                           "PATH=" + node_.File("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    for (const std::string& entry : extra) {
      const std::string name = entry.substr(0, entry.find('='));
      for (auto it = options.environment.begin(); it != options.environment.end();) {
        it = it->substr(0, it->find('=')) == name ? options.environment.erase(it) : it + 1;
      }
      options.environment.push_back(entry);
    }
    return RunProgram("/bin/sh", {Script()}, options);
  }

  // The script's path, as it names itself in its reports.
  static std::string Script() { return std::string(TERVOLAN_SOURCE_DIR) + "/examples/husky-toss.sh"; }

  // The link words of every linked base against the round's sidecars, the
  // rest of their bytes against what hpt tossed, and the viewer's check.
  void ExpectRound(int round, const std::string& tossed) {
    const std::string sidecars = fixture_ + "/sidecars/round" + std::to_string(round) + "/";
    for (const char* base : kLinkedBases) {
      SCOPED_TRACE(base);
      EXPECT_EQ(ReadLinkWords(node_.File("msgbase/") + base), SidecarLinks(sidecars + base + ".json"));
      ExpectOnlyLinkWordsChanged(tossed + "/" + base, node_.File("msgbase/") + base);
    }
    // The Jam area as one Reply chain: 1-2 after round 1, 1-2-3 after
    // round 2; only its link words and ModCounter changed.
    const std::map<uint32_t, Words> jam =
        round == 1 ? std::map<uint32_t, Words>{{1, {0, 2, 0}}, {2, {1, 0, 0}}}
                   : std::map<uint32_t, Words>{{1, {0, 2, 0}}, {2, {1, 3, 0}}, {3, {2, 0, 0}}};
    const std::string jam_stem = node_.File("msgbase/") + kJamBase;
    EXPECT_EQ(ReadJamWords(jam_stem), jam);
    const std::string copy = jam_stem + ".check";
    ASSERT_TRUE(WriteFileBytes(copy + ".jhr", ReadFileBytes(jam_stem + ".jhr")));
    ASSERT_TRUE(WriteFileBytes(copy + ".jdx", ReadFileBytes(jam_stem + ".jdx")));
    WriteJamWords(copy, ReadJamWords(tossed + "/" + kJamBase));
    std::string restored = ReadFileBytes(copy + ".jhr");
    const std::string before = ReadFileBytes(tossed + "/" + kJamBase + ".jhr");
    ASSERT_EQ(before.size(), restored.size());
    EXPECT_EQ(Load32LE(reinterpret_cast<const uint8_t*>(before.data()) + kJamModCounterOffset) + 1,
              Load32LE(reinterpret_cast<const uint8_t*>(restored.data()) + kJamModCounterOffset));
    restored.replace(kJamModCounterOffset, 4, before, kJamModCounterOffset, 4);
    EXPECT_TRUE(restored == before) << "a byte of the Jam header file outside the link words changed";
    std::remove((copy + ".jhr").c_str());
    std::remove((copy + ".jdx").c_str());
    for (const char* file : kUntouched) {
      EXPECT_TRUE(ReadFileBytes(node_.File(file)) == ReadFileBytes(tossed + "/" + (file + 8))) << file;
    }
    ProgramOptions options;
    options.working_dir = node_.path();
    const ProgramResult check = RunProgram(
        TERVOLAN_THREADS_BINARY, {"--check", "squish.cfg", "SU.GENERAL", "FIDOSOFT.HUSKY", "ru.linux"}, options);
    EXPECT_EQ(check.exit_code, 0) << check.output;
    const std::string sound = ", the links are sound (Reply, configured)\n";
    EXPECT_EQ(check.output, "SU.GENERAL: " + std::to_string(round == 1 ? 8 : 14) + " messages" + sound +
                                "FIDOSOFT.HUSKY: " + std::to_string(round == 1 ? 5 : 9) + " messages" + sound +
                                "ru.linux: " + std::to_string(round == 1 ? 5 : 8) + " messages" + sound);
  }

  std::string Calls() { return ReadFileBytes(node_.File("calls.txt")); }

  std::string fixture_;
  TempDir node_;
  TempDir state_;  // what the next toss brings
};

TEST_F(HuskyFlowTest, TheTossScriptLinksRoundAfterRound) {
  const std::string round1_log = ReadFileBytes(fixture_ + "/round1/log/import.log");
  const std::string round2_log = ReadFileBytes(fixture_ + "/round2/log/import.log");
  // hpt appends: round 2's file is round 1's lines and then the new ones.
  ASSERT_EQ(round2_log.compare(0, round1_log.size(), round1_log), 0);
  const std::vector<std::string> begin = {"", "Begin, Tervolan v2.0", "Linking areas"};

  // Round 1, with Tervolan's console shown. The script makes squish.cfg,
  // tosses, links the Squish and Jam areas that got mail (the *.MSG area
  // is passed over) and deletes the list.
  NextToss(fixture_ + "/round1/msgbase", round1_log);
  ProgramResult r = RunTossScript({"TERVOLAN_QUIET="});
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  EXPECT_EQ(r.output, Banner("Linking areas\nLinking FIDOSOFT.HUSKY: 3 of 5\nLinking R50.SYSOP: 2 of 2\n"
                             "Linking ru.linux: 4 of 5\nLinking SU.GENERAL: 8 of 8\n"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(Calls(), "hpt toss\nfconf2squish squish.cfg squish.def (FIDOCONFIG=" + node_.File("config") +
                         ")\nhpt scan\nhpt pack\n");
  struct stat st;
  EXPECT_NE(stat(node_.File("log/import.log").c_str(), &st), 0) << "-k left the ImportLog";
  std::vector<std::string> log = begin;
  for (const char* line : {"Linking FIDOSOFT.HUSKY: 3 of 5", "Linking R50.SYSOP: 2 of 2", "Linking ru.linux: 4 of 5",
                           "Linking SU.GENERAL: 8 of 8", "End, Tervolan v2.0"}) {
    log.push_back(line);
  }
  EXPECT_EQ(e2e::LogLines(node_.File("log/squish.log")), log);
  ExpectRound(1, fixture_ + "/round1/msgbase");

  // A quiet night: a toss that brings nothing writes no ImportLog, the
  // script does not run Tervolan, and nothing is reported or logged.
  NextToss("", "");
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  r = RunTossScript();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n") << "squish.cfg is newer than the fidoconfig";
  EXPECT_EQ(e2e::LogLines(node_.File("log/squish.log")), log);

  // Round 2, tossed onto the linked bases: hpt appends its messages and
  // leaves the links of the old ones as Tervolan wrote them. So the
  // round-2 bases get the round-1 messages' links from the node's bases.
  NextToss(fixture_ + "/round2/msgbase", round2_log.substr(round1_log.size()));
  for (const char* base : kLinkedBases) {
    WriteLinkWords(state_.File("msgbase/") + base, ReadLinkWords(node_.File("msgbase/") + base));
  }
  WriteJamWords(state_.File("msgbase/") + kJamBase, ReadJamWords(node_.File("msgbase/") + kJamBase));
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  r = RunTossScript();
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  // Quiet as cron runs it: the counts are in the log alone, and only the
  // messages whose links changed are counted.
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n");
  EXPECT_NE(stat(node_.File("log/import.log").c_str(), &st), 0);
  log.insert(log.end(), begin.begin(), begin.end());
  for (const char* line : {"Linking FIDOSOFT.HUSKY: 5 of 9", "Linking R50.SYSOP: 2 of 3", "Linking ru.linux: 6 of 8",
                           "Linking SU.GENERAL: 11 of 14", "End, Tervolan v2.0"}) {
    log.push_back(line);
  }
  EXPECT_EQ(e2e::LogLines(node_.File("log/squish.log")), log);
  ExpectRound(2, fixture_ + "/round2/msgbase");

  // The viewer shows ru.linux's two threads in chain order; the answer
  // with the upper-case REPLY serial hangs below message 2.
  ProgramOptions options;
  options.working_dir = node_.path();
  r = RunProgram(TERVOLAN_THREADS_BINARY, {"squish.cfg", "RU.LINUX"}, options);
  EXPECT_EQ(r.exit_code, 0);
  std::string order;
  for (size_t at = r.output.find("\n\n"); at != std::string::npos; at = r.output.find('\n', at + 1)) {
    if (at + 1 < r.output.size()) order += r.output[at + 1] == '\n' ? "|" : r.output.substr(at + 1, 1);
  }
  EXPECT_EQ(order, "|124783|56") << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find("\n\n")),
            "ru.linux: 8 messages in 2 threads, linked as Reply (configured)\n  msgbase/ru.linux.sqd");
  // Its subjects in CP866 (as their CHRS kludge says) reach the pipe as
  // UTF-8.
  EXPECT_NE(r.output.find("  Sergey Ivanov  \xd0\x92\xd0\xbe\xd0\xbf\xd1\x80\xd0\xbe\xd1\x81 \xd0\xbf\xd0\xbe binkd\n"),
            std::string::npos)
      << r.output;

  // Linked once more, nothing changes.
  r = e2e::RunTervolan(node_, {"squish.cfg", "-$"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, Banner("Linking areas\nLinking SU.GENERAL: 0 of 14\nLinking FIDOSOFT.HUSKY: 0 of 9\n"
                             "Linking ru.linux: 0 of 8\n"));
}

// A night that goes wrong in an area: its report and the script's line go
// to standard error (cron mails them), hpt scan and pack still run, the
// script ends with Tervolan's code, and the ImportLog stays for the next
// night, which links the area once its base is whole.
TEST_F(HuskyFlowTest, AFailingAreaIsReportedAndTheMailFlowGoesOn) {
  const std::string round1_log = ReadFileBytes(fixture_ + "/round1/log/import.log");
  // ru.linux comes without its index (a missing file is named with the
  // upper-case extension).
  TempDir broken;
  Shell("cp -R '" + fixture_ + "/round1/msgbase/.' '" + broken.path() + "/' && chmod -R u+w '" + broken.path() +
        "' && rm '" + broken.File("ru.linux.sqi") + "'");
  NextToss(broken.path(), round1_log);
  ProgramResult r = RunTossScript();
  EXPECT_EQ(r.exit_code, 5) << r.error;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "! Cannot open file msgbase/ru.linux.SQI (2: No such file or directory)\n" + Script() +
                         ": linking failed in some areas (exit code 5); log/import.log kept for the next run\n");
  EXPECT_EQ(Calls(), "hpt toss\nfconf2squish squish.cfg squish.def (FIDOCONFIG=" + node_.File("config") +
                         ")\nhpt scan\nhpt pack\n");
  EXPECT_EQ(ReadFileBytes(node_.File("log/import.log")), round1_log) << "the ImportLog was not kept";
  const std::vector<std::string> log = e2e::LogLines(node_.File("log/squish.log"));
  ASSERT_GE(log.size(), 3u);
  // Its areas: the three Squish ones, the Jam one and the *.MSG folder.
  EXPECT_EQ(log[log.size() - 2], "List file log/import.log kept for the next run: 1 of its 5 areas failed");

  // The next toss brings no mail but the missing index: the list from the
  // night before links ru.linux, and then it goes.
  Shell("cp '" + fixture_ + "/round1/msgbase/ru.linux.sqi' '" + node_.File("msgbase/") + "'");
  NextToss("", "");
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  r = RunTossScript();
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.output + r.error, "");
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n");
  struct stat st;
  EXPECT_NE(stat(node_.File("log/import.log").c_str(), &st), 0) << "-k left the ImportLog";
  ExpectRound(1, fixture_ + "/round1/msgbase");
}

// A squish.cfg that cannot be read: Tervolan's report and the script's
// line on standard error, the mail flow goes on, the ImportLog stays.
TEST_F(HuskyFlowTest, AnUnreadableConfigurationStopsOnlyTheLinking) {
  const std::string round1_log = ReadFileBytes(fixture_ + "/round1/log/import.log");
  // A folder in squish.cfg's place, newer than the fidoconfig, so the
  // script leaves it there.
  Shell("mkdir '" + node_.File("squish.cfg") + "' && touch -d '2001-01-01' '" + node_.File("config") + "'");
  NextToss(fixture_ + "/round1/msgbase", round1_log);
  const ProgramResult r = RunTossScript();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "! Cannot open file squish.cfg (21: Is a directory)\n" + Script() +
                         ": linking failed (exit code 3)\n");
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n");
  EXPECT_EQ(ReadFileBytes(node_.File("log/import.log")), round1_log);
}

// Where the fidoconfig comes from: FIDOCONFIG from the environment as it
// is; else the script's setting when that file exists; else
// /etc/fido/config when it exists; a file that does not exist is never
// put there. fconf2squish runs again once the fidoconfig is newer than
// squish.cfg.
TEST_F(HuskyFlowTest, TheFidoconfigIsFoundAndSquishCfgFollowsIt) {
  NextToss("", "");
  // From the environment, though the script's setting exists too.
  ASSERT_TRUE(WriteFileBytes(node_.File("other.config"), ReadFileBytes(node_.File("config"))));
  ProgramResult r = RunTossScript({"FIDOCONFIG=" + node_.File("other.config")});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(Calls(), "hpt toss\nfconf2squish squish.cfg squish.def (FIDOCONFIG=" + node_.File("other.config") +
                         ")\nhpt scan\nhpt pack\n");

  // Not in the environment: the script's setting, $FIDO_DIR/config. The
  // fidoconfig is older than squish.cfg now: no new squish.cfg.
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  Shell("touch -d '2001-01-01' '" + node_.File("config") + "'");
  r = RunTossScript({"FIDOCONFIG="});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n");
  // Changed after squish.cfg was written: fconf2squish runs again.
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  Shell("touch -d '2099-01-01' '" + node_.File("config") + "'");
  r = RunTossScript({"FIDOCONFIG="});
  EXPECT_EQ(Calls(), "hpt toss\nfconf2squish squish.cfg squish.def (FIDOCONFIG=" + node_.File("config") +
                         ")\nhpt scan\nhpt pack\n");

  // The setting names no file: /etc/fido/config where that exists, else
  // FIDOCONFIG stays unset, and the script says so.
  ASSERT_TRUE(WriteFileBytes(node_.File("calls.txt"), ""));
  r = RunTossScript({"FIDOCONFIG=", "NODE_FIDOCONFIG=" + node_.File("none")});
  struct stat st;
  const bool etc = stat("/etc/fido/config", &st) == 0;
  EXPECT_EQ(Calls(), "hpt toss\nhpt scan\nhpt pack\n") << "squish.cfg is there, and no newer fidoconfig";
  EXPECT_EQ(r.error, etc ? "" : Script() + ": no fidoconfig found (neither " + node_.File("none") +
                                    " nor /etc/fido/config); set FIDOCONFIG\n");
}

TEST_F(HuskyFlowTest, TheFixtureRunsAsItsReadmeRecords) {
  // The runs recorded with the fixture: a copy of roundN/ and squish.cfg,
  // "tervolan squish.cfg -$ -flog/import.log", and the appended list of
  // round 2 names every area twice.
  for (int round : {1, 2}) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir copy;
    const std::string name = "round" + std::to_string(round);
    Shell("cp -R '" + fixture_ + "/" + name + "/.' '" + fixture_ + "/squish.cfg' '" + copy.path() +
          "/' && chmod -R u+w '" + copy.path() + "'");
    const ProgramResult r = e2e::RunTervolan(copy, {"squish.cfg", "-$", "-flog/import.log"});
    EXPECT_EQ(r.output, ReadFileBytes(fixture_ + "/tervolan/" + name + ".console"));
    EXPECT_EQ("rc=" + std::to_string(r.exit_code) + "\n", ReadFileBytes(fixture_ + "/tervolan/" + name + ".rc"));
    EXPECT_EQ(ReadFileBytes(copy.File("log/import.log")), ReadFileBytes(fixture_ + "/" + name + "/log/import.log"))
        << "-f keeps the list";
    for (const char* base : kLinkedBases) {
      EXPECT_EQ(ReadLinkWords(copy.File("msgbase/") + base),
                SidecarLinks(fixture_ + "/sidecars/" + name + "/" + base + ".json"))
          << base;
    }
  }

  // hpt never writes the EchoTossLog during a toss: given as the list, it
  // is reported as the failure it is, and nothing is linked.
  TempDir copy;
  Shell("cp -R '" + fixture_ + "/round1/.' '" + fixture_ + "/squish.cfg' '" + copy.path() + "/' && chmod -R u+w '" +
        copy.path() + "'");
  const ProgramResult r = e2e::RunTervolan(copy, {"squish.cfg", "-$", "-klog/echotoss.log"});
  EXPECT_EQ(r.exit_code, 4);
  e2e::ExpectConsole(r, e2e::BannerConsole().Report("! No list file or area named log/echotoss.log"));
  EXPECT_EQ(e2e::LogLines(copy.File("log/squish.log")),
            (std::vector<std::string>{"", "Begin, Tervolan v2.0", "! No list file or area named log/echotoss.log",
                                      "End, Tervolan v2.0"}));
}

}  // namespace
