// End to end, with the built program: damaged bases and files of the wrong
// kind. Every damaged area is reported as such and left byte for byte as it
// was, the next area is still linked, and the program neither crashes nor
// hangs. Unwritable places are made from file kinds (a path below a regular
// file, a directory, a FIFO), since the tests run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "base/squish_layout.h"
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
    EXPECT_NE(r.output.find(Fill(c.report, damaged) + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Linking DAMAGED:"), std::string::npos) << r.output;
    // The next area is linked as usual: 3 of its 4 messages get links.
    EXPECT_NE(r.output.find("Linking NEXT: 3 of 4\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(ReadFileBytes(damaged + ".SQD") == sqd);
    EXPECT_TRUE(ReadFileBytes(damaged + ".SQI") == sqi);
  }
}

TEST_F(FaultDamageTest, ALogFileBelowARegularFileIsReportedOnceAndTheRunGoesOn) {
  ASSERT_TRUE(WriteFileBytes(dir_.File("plain"), "not a folder\n"));
  ASSERT_TRUE(WriteBase(dir_.File("AREA"), BuildBase(SoundBase())));
  const std::string log = dir_.File("plain/tervolan.log");
  const std::string config = WriteConfig("LogFile " + log + "\nEchoArea AREA " + dir_.File("AREA") + "\n");

  const ProgramResult r = Run({config});
  const std::string report = "! Cannot open log file: " + log + "\n";
  const size_t at = r.output.find(report);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(report, at + 1), std::string::npos) << "reported twice:\n" << r.output;
  EXPECT_NE(r.output.find("Linking AREA: 3 of 4\n"), std::string::npos) << r.output;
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
    EXPECT_NE(r.output.find("! Cannot open file " + c.path + " (" + std::to_string(c.code) + ")\n"),
              std::string::npos)
        << r.output;
  }
}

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
  const size_t first = r.output.find(refused);
  ASSERT_NE(first, std::string::npos) << r.output;
  const size_t second_report = r.output.find(refused, first + 1);
  ASSERT_NE(second_report, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(refused, second_report + 1), std::string::npos) << r.output;
  for (const char* line : {"Linking AREA: 3 of 4\n", "Linking OTHER: 3 of 4\n"}) {
    const size_t at = r.output.find(line);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "area linked twice:\n" << r.output;
  }
  EXPECT_EQ(r.output.find("Linking AREA: 0 of 4"), std::string::npos) << r.output;
}

}  // namespace
