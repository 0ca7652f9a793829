// End to end, with the built program: damaged bases and files of the wrong
// kind. Every damaged area is reported as such and left byte for byte as it
// was, the next area is still linked, and the program neither crashes nor
// hangs. Unwritable places are made from file kinds (a path below a regular
// file, a directory, a FIFO), since the tests run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/squish_layout.h"
#include "support/console.h"
#include "platform/output_style.h"
#include "support/run_binary.h"
#include "support/squish_writer.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

// A small sound area: a thread of three and a message alone.
TestBase SoundBase() {
  TestBase b;
  auto msg = [](uint32_t umsgid, const std::string& control, const std::string& subject) {
    TestMessage m;
    m.umsgid = umsgid;
    m.control = control;
    m.subject = subject;
    m.text = "Hello\r";
    return m;
  };
  b.messages = {msg(1, "\x01MSGID: 1:2/3 a1", "first"), msg(2, "\x01MSGID: 1:2/3 a2\x01REPLY: 1:2/3 a1", "Re: first"),
                msg(3, "\x01MSGID: 1:2/3 a3\x01REPLY: 1:2/3 a2", "Re: first"), msg(4, "", "alone")};
  return b;
}

void Put32(std::string* s, uint64_t at, uint32_t v) {
  ASSERT_LE(at + 4, s->size());
  Store32LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v);
}

void Put16(std::string* s, uint64_t at, uint16_t v) {
  ASSERT_LE(at + 2, s->size());
  Store16LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v);
}

// The damage done to one area's files.
struct DamageCase {
  const char* name;
  std::function<void(const BuiltBase& built, std::string* sqd, std::string* sqi)> damage;
  // The report, with "@" standing for the base path (without extension).
  const char* report;
};

std::string Fill(const char* pattern, const std::string& base) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '@') {
      out += base;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

class FaultDamageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Writes a configuration of the given lines and returns its path.
  std::string WriteConfig(const std::string& text, const std::string& name = "tervolan.cfg") {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFileBytes(path, text));
    return path;
  }

  ProgramResult Run(const std::vector<std::string>& args, const std::string& working_dir = "") {
    ProgramOptions options;
    options.working_dir = working_dir.empty() ? dir_.path() : working_dir;
    options.timeout_ms = 60000;
    ProgramResult r = RunProgram(TERVOLAN_BINARY, args, options);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.signal, 0) << r.output;
    return r;
  }

  TempDir dir_;
};

TEST_F(FaultDamageTest, DamagedBasesAreReportedAndLeftAsTheyWere) {
  // Offsets and lengths at the limits of their fields, where sums can wrap
  // (the usual cases of damage are covered with the area processing's own
  // tests).
  const std::vector<DamageCase> cases = {
      {"frame offset 0x7FFFFFFF",
       [](const BuiltBase&, std::string*, std::string* sqi) { Put32(sqi, 24 + kIndexFrameOffsetOffset, 0x7FFFFFFFu); },
       "! Error reading DAMAGED. Area is possibly damaged"},
      {"frame offset 0xFFFFFFFF (-1)",
       [](const BuiltBase&, std::string*, std::string* sqi) { Put32(sqi, 24 + kIndexFrameOffsetOffset, 0xFFFFFFFFu); },
       "! Error reading DAMAGED. Area is possibly damaged"},
      {"frame id cut by the end of the file",
       [](const BuiltBase&, std::string* sqd, std::string* sqi) {
         sqd->append("\x53\x44", 2);
         Put32(sqi, 36 + kIndexFrameOffsetOffset, static_cast<uint32_t>(sqd->size() - 2));
       },
       "! Error reading DAMAGED. Area is possibly damaged"},
      {"control_length 0xFFFFFFFF",
       [](const BuiltBase& built, std::string* sqd, std::string*) {
         Put32(sqd, built.frame_offset[1] + kFrameControlLengthOffset, 0xFFFFFFFFu);
       },
       "! Error reading DAMAGED. Area is possibly damaged"},
      {"control_length one byte past the end",
       [](const BuiltBase& built, std::string* sqd, std::string*) {
         Put32(sqd, built.frame_offset[3] + kFrameControlLengthOffset,
               static_cast<uint32_t>(sqd->size() - built.header_offset[3] - kMessageHeaderSize + 1));
       },
       "! Error reading DAMAGED. Area is possibly damaged"},
      {"frame_header_size 65535",
       [](const BuiltBase&, std::string* sqd, std::string*) { Put16(sqd, kBaseFrameHeaderSizeOffset, 65535); },
       "! Error reading DAMAGED. Area is possibly damaged"},
  };

  const BuiltBase built = BuildBase(SoundBase());
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string damaged = dir.File("DAMAGED");
    const std::string next = dir.File("NEXT");
    std::string sqd = built.sqd;
    std::string sqi = built.sqi;
    c.damage(built, &sqd, &sqi);
    ASSERT_TRUE(WriteFileBytes(damaged + ".SQD", sqd));
    ASSERT_TRUE(WriteFileBytes(damaged + ".SQI", sqi));
    ASSERT_TRUE(WriteBase(next, built));
    const std::string config = dir.File("t.cfg");
    ASSERT_TRUE(WriteFileBytes(config, "EchoArea DAMAGED " + damaged + "\nEchoArea NEXT " + next + "\n"));

    ProgramOptions options;
    options.working_dir = dir.path();
    const ProgramResult r = RunProgram(TERVOLAN_BINARY, {config}, options);
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_NE(Reports(r).find(Fill(c.report, damaged) + "\n"), std::string::npos) << r.output << r.error;
    EXPECT_EQ(r.output.find("Linking DAMAGED:"), std::string::npos) << r.output;
    // The next area is linked as usual: 3 of its 4 messages get links.
    EXPECT_NE(r.output.find("Linking NEXT: 3 of 4\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_code, 5) << r.output;
    EXPECT_TRUE(ReadFileBytes(damaged + ".SQD") == sqd);
    EXPECT_TRUE(ReadFileBytes(damaged + ".SQI") == sqi);
  }
}

std::string Hex8(uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// Index records that name one frame, and umsgids that are repeated or 0,
// can never be linked soundly (two sets of links for one header alternate
// from run to run; a link to a repeated umsgid or to 0 leads nowhere or in
// a loop). Every link type reports them as damage, with the detail at
// LogLevel 9, and writes nothing.
TEST_F(FaultDamageTest, SharedFramesAndRepeatedOrZeroUmsgidsAreDamage) {
  const BuiltBase built = BuildBase(SoundBase());
  auto frame = [&built](size_t message) { return static_cast<uint32_t>(built.frame_offset[message]); };
  // Index record k: frame_offset at 12 k, umsgid at 12 k + 4.
  auto set_frame = [](std::string* sqi, size_t record, uint32_t offset) { Put32(sqi, 12 * record, offset); };
  auto set_umsgid = [](std::string* sqi, size_t record, uint32_t umsgid) { Put32(sqi, 12 * record + 4, umsgid); };
  struct Case {
    std::string name;
    std::function<void(std::string* sqi)> damage;
    std::string detail;  // the level-9 line; empty: a sound base, linked
  };
  const std::vector<Case> cases = {
      {"SHARED.NEXT", [&](std::string* sqi) { set_frame(sqi, 2, frame(1)); },
       "! Frame shared by messages with umsgid=2 and 3 at offset " + Hex8(frame(1))},
      {"SHARED.APART", [&](std::string* sqi) { set_frame(sqi, 3, frame(0)); },
       "! Frame shared by messages with umsgid=1 and 4 at offset " + Hex8(frame(0))},
      {"TWICE.NEXT", [&](std::string* sqi) { set_umsgid(sqi, 1, 1); },
       "! Two messages with umsgid=1 at offsets " + Hex8(frame(0)) + " and " + Hex8(frame(1))},
      // Out of umsgid order, so that the one pass over the index cannot tell
      // (and with umsgids that differ in their high bits too).
      {"TWICE.APART",
       [&](std::string* sqi) {
         set_umsgid(sqi, 0, 3000000000u);
         set_umsgid(sqi, 1, 5000000);
         set_umsgid(sqi, 2, 9);
         set_umsgid(sqi, 3, 5000000);
       },
       "! Two messages with umsgid=5000000 at offsets " + Hex8(frame(1)) + " and " + Hex8(frame(3))},
      {"ZERO.FIRST", [&](std::string* sqi) { set_umsgid(sqi, 0, 0); },
       "! Zero umsgid for message at offset " + Hex8(frame(0))},
      {"ZERO.LATER", [&](std::string* sqi) { set_umsgid(sqi, 2, 0); },
       "! Zero umsgid for message at offset " + Hex8(frame(2))},
      {"DESCENDING",
       [&](std::string* sqi) {
         const uint32_t umsgids[] = {4000000000u, 3000000, 2000, 1};
         for (uint32_t k = 0; k < 4; ++k) set_umsgid(sqi, k, umsgids[k]);
       },
       ""},
  };
  struct Type {
    const char* flag;
    const char* name;
  };
  const Type types[] = {{"-$l4", "TIMED"}, {"-$l3", "FLAT"}, {"-$l1", "REPLY"}, {"-$l2", "SUBJ"}};

  std::string config = "LogLevel 9\nLogFile " + dir_.File("t.log") + "\n";
  std::vector<std::pair<std::string, std::string>> written;  // (stem, data file bytes)
  for (const Case& c : cases) {
    std::string sqi = built.sqi;
    c.damage(&sqi);
    for (const Type& t : types) {
      const std::string tag = c.name + "." + t.name;
      const std::string stem = dir_.File(tag);
      ASSERT_TRUE(WriteFileBytes(stem + ".SQD", built.sqd));
      ASSERT_TRUE(WriteFileBytes(stem + ".SQI", sqi));
      config += "EchoArea " + tag + " " + stem + " " + t.flag + "\n";
    }
  }
  const ProgramResult r = Run({WriteConfig(config)});
  EXPECT_EQ(r.exit_code, 5) << r.output;
  const std::string log = ReadFileBytes(dir_.File("t.log"));
  for (const Case& c : cases) {
    for (const Type& t : types) {
      const std::string tag = c.name + "." + t.name;
      SCOPED_TRACE(tag);
      const std::string stem = dir_.File(tag);
      if (c.detail.empty()) {
        EXPECT_NE(r.output.find("Linking " + tag + ": 3 of 4\n"), std::string::npos) << r.output;
        continue;
      }
      const std::string damaged = "! Message base of " + tag + " is damaged";
      ExpectConsoleHas(r.output, r.error, Console().Open("Linking " + tag).Report(damaged).Report(c.detail));
      EXPECT_NE(log.find(damaged + kTextLineEnd), std::string::npos) << log;
      EXPECT_TRUE(ReadFileBytes(stem + ".SQD") == built.sqd) << "the damaged base was written";
    }
  }
}

// Frames that overlap without sharing an offset: the link words of one
// would be bytes of another message (its frame header, its umsgid copy,
// its text) or of the base header, and the links would change at every
// run. Every link type and the thread viewer report the damage, with the
// two messages and their offsets at LogLevel 9, and write nothing.
TEST_F(FaultDamageTest, OverlappingFramesAreDamage) {
  TestBase base;
  auto msg = [](uint32_t umsgid, const std::string& control, const std::string& subject, size_t text) {
    TestMessage m;
    m.umsgid = umsgid;
    m.control = control;
    m.subject = subject;
    m.text = std::string(text, 'x') + "\r";
    return m;
  };
  // 2 and 3 answer 1; 4 stands alone. The texts leave room for frames
  // planted inside them.
  base.messages = {msg(1, "\x01MSGID: 1:2/3 a1", "first", 600),
                   msg(2, "\x01MSGID: 1:2/3 a2\x01REPLY: 1:2/3 a1", "Re: first", 400),
                   msg(3, "\x01MSGID: 1:2/3 a3\x01REPLY: 1:2/3 a1", "Re: first", 10), msg(4, "", "alone", 10)};
  const BuiltBase built = BuildBase(base);
  const uint64_t fhs = base.frame_header_size;
  auto frame = [&built](size_t message) { return built.frame_offset[message]; };
  auto header = [&built](size_t message) { return built.header_offset[message]; };
  auto set_frame = [](std::string* sqi, size_t record, uint64_t offset) {
    Put32(sqi, 12 * record + kIndexFrameOffsetOffset, static_cast<uint32_t>(offset));
  };
  auto overlap = [](uint32_t first, uint64_t first_offset, uint32_t second, uint64_t second_offset) {
    return "! Overlapping frames of messages with umsgid=" + std::to_string(first) + " at offset " +
           Hex8(first_offset) + " and " + std::to_string(second) + " at offset " + Hex8(second_offset);
  };
  // A frame planted in message 1's text: a frame header, a message header
  // of zeros and control information that answers message 1.
  const uint64_t text = header(0) + kMessageHeaderSize + base.messages[0].control.size();
  const std::string planted_control = "\x01MSGID: 1:2/3 b2\x01REPLY: 1:2/3 a1";
  struct Case {
    std::string name;
    std::function<void(std::string* sqd, std::string* sqi)> damage;
    std::string detail;  // the level-9 line; empty: the sound base, linked
  };
  const std::vector<Case> cases = {
      {"SOUND", [](std::string*, std::string*) {}, ""},
      // Message 2's frame id lies in message 1's frame header: its replyto
      // is message 1's replies[0], its replies[8] message 1's umsgid copy.
      {"IN.FRAME.HEADER",
       [&](std::string* sqd, std::string* sqi) {
         Put32(sqd, frame(0) + 4, kFrameId);
         set_frame(sqi, 1, frame(0) + 4);
       },
       overlap(1, frame(0), 2, frame(0) + 4)},
      // Message 2's frame lies in message 1's text, its link words too.
      {"IN.TEXT",
       [&](std::string* sqd, std::string* sqi) {
         const uint64_t length = kMessageHeaderSize + planted_control.size();
         Put32(sqd, text + kFrameIdOffset, kFrameId);
         Put32(sqd, text + kFrameLengthOffset, static_cast<uint32_t>(length));
         Put32(sqd, text + kFrameControlLengthOffset, static_cast<uint32_t>(planted_control.size()));
         sqd->replace(text + fhs, kMessageHeaderSize, kMessageHeaderSize, '\0');
         sqd->replace(text + fhs + kMessageHeaderSize, planted_control.size(), planted_control);
         set_frame(sqi, 1, text);
       },
       overlap(1, frame(0), 2, text)},
      // Message 3's frame starts at message 2's replies[0], which holds the
      // frame id.
      {"AT.LINK.WORD",
       [&](std::string* sqd, std::string* sqi) {
         Put32(sqd, header(1) + kRepliesOffset, kFrameId);
         set_frame(sqi, 2, header(1) + kRepliesOffset);
       },
       overlap(2, frame(1), 3, header(1) + kRepliesOffset)},
      // Message 4's frame at offset 12: its link words are base header
      // bytes 214 to 253.
      {"IN.BASE.HEADER",
       [&](std::string* sqd, std::string* sqi) {
         Put32(sqd, 12, kFrameId);
         set_frame(sqi, 3, 12);
       },
       "! Frame inside the base header for message with umsgid=4 at offset 0x0000000C"},
  };
  struct Type {
    const char* flag;
    const char* name;
  };
  const Type types[] = {{"-$l4", "TIMED"}, {"-$l3", "FLAT"}, {"-$l1", "REPLY"}, {"-$l2", "SUBJ"}};

  std::string config = "LogLevel 9\nLogFile " + dir_.File("t.log") + "\n";
  std::vector<std::pair<std::string, std::string>> files;  // (data, index) per case
  for (const Case& c : cases) {
    std::string sqd = built.sqd;
    std::string sqi = built.sqi;
    c.damage(&sqd, &sqi);
    files.push_back({sqd, sqi});
    for (const Type& t : types) {
      const std::string tag = c.name + "." + t.name;
      const std::string stem = dir_.File(tag);
      ASSERT_TRUE(WriteFileBytes(stem + ".SQD", sqd));
      ASSERT_TRUE(WriteFileBytes(stem + ".SQI", sqi));
      config += "EchoArea " + tag + " " + stem + " " + t.flag + "\n";
    }
  }
  const std::string config_path = WriteConfig(config);
  const ProgramResult r = Run({config_path});
  EXPECT_EQ(r.exit_code, 5) << r.output;
  const std::string log = ReadFileBytes(dir_.File("t.log"));
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    for (const Type& t : types) {
      const std::string tag = c.name + "." + t.name;
      SCOPED_TRACE(tag);
      const std::string stem = dir_.File(tag);
      if (c.detail.empty()) {
        EXPECT_NE(r.output.find("Linking " + tag + ": 3 of 4\n"), std::string::npos) << r.output;
        continue;
      }
      const std::string damaged = "! Message base of " + tag + " is damaged";
      ExpectConsoleHas(r.output, r.error, Console().Open("Linking " + tag).Report(damaged).Report(c.detail));
      EXPECT_NE(log.find(damaged + kTextLineEnd), std::string::npos) << log;
      EXPECT_NE(log.find(c.detail + kTextLineEnd), std::string::npos) << log;
      EXPECT_EQ(log.find("Linking " + tag + ":"), std::string::npos) << log;
      EXPECT_TRUE(ReadFileBytes(stem + ".SQD") == files[k].first) << "the damaged base was written";
      EXPECT_TRUE(ReadFileBytes(stem + ".SQI") == files[k].second);

      // The viewer reads the same frames, with and without the keys.
      if (std::string(t.name) != "REPLY") continue;
      for (const char* keys : {"--type=Reply", "--keys"}) {
        SCOPED_TRACE(keys);
        ProgramOptions options;
        options.working_dir = dir_.path();
        options.merge_stderr = true;
        const ProgramResult v = RunProgram(TERVOLAN_THREADS_BINARY, {keys, config_path, tag}, options);
        EXPECT_EQ(v.exit_code, 4) << v.output;
        EXPECT_EQ(v.output, damaged + "\n" + c.detail + "\n");
      }
    }
  }
}

// An index in no particular order, with umsgids spread over all 32 bits:
// a sound one is linked, and one repeated umsgid anywhere in it is found.
TEST_F(FaultDamageTest, AnIndexInAnyOrderIsCheckedWhole) {
  constexpr uint32_t kCount = 3000;
  TestBase base;
  for (uint32_t k = 0; k < kCount; ++k) {
    TestMessage m;
    m.umsgid = (k + 1) * 2654435761u;  // distinct for these k, in no order
    m.subject = "topic " + std::to_string(k / 2);
    base.messages.push_back(m);
  }
  for (uint32_t k = 0; k < kCount; ++k) base.index_order.push_back((k * 7919u) % kCount);
  const BuiltBase built = BuildBase(base);
  struct Case {
    uint32_t copy_from;  // the record whose umsgid is put into record copy_to
    uint32_t copy_to;
  };
  for (const Case& c : {Case{0, 0}, Case{17, 2950}, Case{2999, 1}}) {
    SCOPED_TRACE(std::to_string(c.copy_from) + " to " + std::to_string(c.copy_to));
    std::string sqi = built.sqi;
    std::memcpy(&sqi[12 * c.copy_to + 4], &sqi[12 * c.copy_from + 4], 4);
    ASSERT_TRUE(WriteFileBytes(dir_.File("AREA.SQD"), built.sqd));
    ASSERT_TRUE(WriteFileBytes(dir_.File("AREA.SQI"), sqi));
    const ProgramResult r = Run({WriteConfig("EchoArea AREA " + dir_.File("AREA") + " -$l2\n")});
    if (c.copy_from == c.copy_to) {
      EXPECT_NE(r.output.find("Linking AREA: 3000 of 3000\n"), std::string::npos) << r.output;
    } else {
      ExpectConsoleHas(r.output, r.error, Console().Open("Linking AREA").Report("! Message base of AREA is damaged"));
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_TRUE(ReadFileBytes(dir_.File("AREA.SQD")) == built.sqd) << "the damaged base was written";
    }
  }
}

TEST_F(FaultDamageTest, ALogFileBelowARegularFileIsReportedOnceAndTheRunGoesOn) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("plain"), "not a folder\n"));
  ASSERT_TRUE(WriteBase(dir_.File("AREA"), BuildBase(SoundBase())));
  const std::string log = dir_.File("plain/tervolan.log");
  const std::string config = WriteConfig("LogFile " + log + "\nEchoArea AREA " + dir_.File("AREA") + "\n");

  const ProgramResult r = Run({config});
  // With the reason where reports carry one: a path below a file is no
  // folder.
  const std::string report =
      "! Cannot open log file: " + log + (kFailuresOnStandardError ? " (" + ErrorNumber(20) + ")" : "") + "\n";
  const size_t at = Reports(r).find(report);
  ASSERT_NE(at, std::string::npos) << r.output << r.error;
  EXPECT_EQ(Reports(r).find(report, at + 1), std::string::npos) << "reported twice:\n" << Reports(r);
  EXPECT_NE(r.output.find("Linking AREA: 3 of 4\n"), std::string::npos) << r.output;
  // The log is no area: the run's code is as without it.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(ReadFileBytes(dir_.File("plain")) == "not a folder\n");
}

TEST_F(FaultDamageTest, AListFileThatIsADirectoryIsTakenAsAnAreaName) {
  const BuiltBase built = BuildBase(SoundBase());
  ASSERT_TRUE(WriteBase(dir_.File("ONE"), built));
  ASSERT_TRUE(WriteBase(dir_.File("TWO"), built));
  ASSERT_TRUE(MakeFolder(dir_.File("TWO.LIST")));
  const std::string config =
      WriteConfig("EchoArea ONE " + dir_.File("ONE") + "\nEchoArea two.list " + dir_.File("TWO") + "\n");

  // Run in the folder, so that the value names the directory there.
  const ProgramResult r = Run({config, "-kTWO.LIST"});
  EXPECT_EQ(r.output.find("Linking ONE"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Linking two.list: 3 of 4\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.exit_code, 1);
  struct stat st;
  EXPECT_EQ(stat(dir_.File("TWO.LIST").c_str(), &st), 0) << "-k removed the directory";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FaultDamageTest, AConfigurationThatIsADirectoryOrAFifoEndsWithExitCode3) {
  ASSERT_TRUE(MakeFolder(dir_.File("config.dir")));
  struct Case {
    std::string path;
    unsigned code;
  };
  // A directory; a file that is not a regular one (opening a FIFO for
  // reading would wait for a writer, reading a device could too).
  std::vector<Case> cases = {{dir_.File("config.dir"), kFolderOpenError}, {NullDevicePath(), kDeviceOpenError}};
  if (MakeFifo(dir_.File("config.fifo"))) cases.push_back({dir_.File("config.fifo"), kDeviceOpenError});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ProgramResult r = Run({c.path});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(Reports(r).find("! Cannot open file " + c.path + " (" + ErrorNumber(c.code) + ")\n"), std::string::npos)
        << r.output << r.error;
  }
}

#if !defined(_WIN32)
// Opening a device can have effects of its own (a tape rewinds, a modem
// line is raised), and opening a FIFO wakes whoever waits at its other end:
// a base file of another kind is refused without ever being opened. The
// opens are watched with inotify, which sees each one.
TEST_F(FaultDamageTest, BaseFilesThatAreNotRegularFilesAreNeverOpened) {
  struct Node {
    const char* name;
    std::function<int(const std::string& path)> make;  // 0, or -1 with errno set
  };
  const Node nodes[] = {
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0666); }},
      // The numbers of the null device: the test needs the right to make
      // device nodes, and is skipped for this kind without it.
      {"DEVICE", [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
  };
  for (const Node& node : nodes) {
    for (const char* ext : {".SQD", ".SQI"}) {
      SCOPED_TRACE(std::string(node.name) + ext);
      TempDir dir;
      const std::string stem = dir.File("AREA");
      ASSERT_TRUE(WriteBase(stem, BuildBase(SoundBase())));
      const std::string target = stem + ext;
      ASSERT_EQ(0, unlink(target.c_str()));
      if (node.make(target) != 0) {
        ASSERT_EQ(std::string(node.name), "DEVICE") << std::strerror(errno);
        std::printf("device node case skipped: none can be made here (%s)\n", std::strerror(errno));
        continue;
      }
      const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, target.c_str(), IN_OPEN), 0);
      const std::string config = dir.File("t.cfg");
      ASSERT_TRUE(WriteFileBytes(config, "EchoArea AREA " + stem + "\n"));
      ProgramOptions options;
      options.working_dir = dir.path();
      const ProgramResult r = RunProgram(TERVOLAN_BINARY, {config}, options);
      ASSERT_TRUE(r.started);
      EXPECT_NE(r.error.find("! Cannot open file " + target + " (6: not a regular file)\n"), std::string::npos)
          << r.error;
      EXPECT_EQ(r.exit_code, 4);
      char events[4096];
      const ssize_t got = read(watch, events, sizeof events);
      EXPECT_TRUE(got < 0 && errno == EAGAIN) << "the program opened " << target;
      close(watch);
    }
  }
}
#endif  // !defined(_WIN32): Windows knows a device only once it is open

TEST_F(FaultDamageTest, AConfigurationThatIncludesItselfIsReadOnce) {
  ASSERT_TRUE(WriteBase(dir_.File("AREA"), BuildBase(SoundBase())));
  ASSERT_TRUE(WriteBase(dir_.File("OTHER"), BuildBase(SoundBase())));
  // Directly, and through a second file that includes the first again.
  const std::string config = dir_.File("self.cfg");
  const std::string second = dir_.File("second.cfg");
  WriteConfig("Include " + config + "\nInclude " + second + "\nEchoArea AREA " + dir_.File("AREA") + "\n",
              "self.cfg");
  WriteConfig("Include " + config + "\nEchoArea OTHER " + dir_.File("OTHER") + "\n", "second.cfg");

  const ProgramResult r = Run({config});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  // Both ways back to the file being read are refused, each once.
  const std::string refused = "! Recursive Include of " + config + " skipped\n";
  const std::string& reports = Reports(r);
  const size_t first = reports.find(refused);
  ASSERT_NE(first, std::string::npos) << reports;
  const size_t second_report = reports.find(refused, first + 1);
  ASSERT_NE(second_report, std::string::npos) << reports;
  EXPECT_EQ(reports.find(refused, second_report + 1), std::string::npos) << reports;
  for (const char* line : {"Linking AREA: 3 of 4\n", "Linking OTHER: 3 of 4\n"}) {
    const size_t at = r.output.find(line);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "area linked twice:\n" << r.output;
  }
  EXPECT_EQ(r.output.find("Linking AREA: 0 of 4"), std::string::npos) << r.output;
}

}  // namespace
