// The steps every linker run begins with, and the checked access to frames,
// headers and control information.
#include "base/linker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/scratch.h"
#include "base/squish_layout.h"
#include "common/memory.h"
#include "log/run_options.h"
#include "log/log.h"
#include "support/console.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

// Bytes of record area for each message. It exceeds the 12 bytes of an index record, which is what
// leaves space in front of the index when that is read into the end of the area.
constexpr uint32_t kPerMessage = 120;

// Builds a base in memory with its index on disk, and runs the opening steps of a linker run on
// them. Tests damage sqd_ or the index file between Build and Head.
class LinkerHeadTest : public ::testing::Test {
 protected:
  // Log state, run options, the scratch area and the allocation hooks are shared by the whole
  // process, so each test sets them again rather than inherit what the one before it left.
  void SetUp() override {
    ResetLogState();
    gRunOptions = RunOptions();
    ReleaseScratch();
    SetAllocationFailureCountdown(-1);
    SetAllocationSizeLimit(0);
    ASSERT_FALSE(dir_.path().empty());
    index_path_ = dir_.File("area.SQI");
  }
  void TearDown() override {
    SetAllocationSizeLimit(0);
    ReleaseScratch();
  }

  // Builds a base of count messages, keeps the data file's bytes in sqd_
  // and writes the index file.
  BuiltBase Build(size_t count) {
    TestBase base;
    for (size_t k = 0; k < count; ++k) {
      TestMessage m;
      m.umsgid = static_cast<uint32_t>(10 + k);
      m.control = "\x01MSGID: 1:1/1 " + std::to_string(k);
      m.subject = "s";
      m.text = "t";
      base.messages.push_back(m);
    }
    // The index lists the messages backwards: for a count of 3 the order is 2, 1, 0. Index order
    // and order of creation therefore differ, and mixing them up shows.
    base.index_order.clear();
    for (size_t k = count; k > 0; --k) base.index_order.push_back(k - 1);
    BuiltBase built = BuildBase(base);
    sqd_ = built.sqd;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(WriteFileBytes(index_path_, built.sqi));
    return built;
  }

  // The view points straight into sqd_ and copies its length. Call this after sqd_ has been
  // patched or resized; a run made earlier would keep the old length, or a pointer to a buffer
  // that has been replaced.
  LinkRun Run() {
    LinkRun run;
    run.area_tag = "ECHO.TAG";
    run.view.data = reinterpret_cast<uint8_t*>(&sqd_[0]);
    run.view.length = sqd_.size();
    return run;
  }

  // Runs the head and returns what it printed.
  std::string Head(HeadResult* result, int32_t* total, uint8_t** work = nullptr) {
    LinkRun run = Run();
    // An odd starting value, so that the zero checked below must have been stored by the call,
    // whether it succeeds or fails.
    int32_t changed = -5;
    uint8_t* block = nullptr;
    CaptureConsole();
    *result = BeginLinkerRun(&run, index_path_.c_str(), &index_, kPerMessage, &changed, total, &block);
    std::string out = CapturedReports();
    EXPECT_EQ(0, changed);
    if (work != nullptr) *work = block;
    return out;
  }

  TempDir dir_;
  std::string index_path_;
  std::string sqd_;
  FileHandle index_;
};

TEST_F(LinkerHeadTest, ReadsTheIndexIntoTheEndOfTheRecordArea) {
  BuiltBase built = Build(3);
  HeadResult result;
  int32_t total = 0;
  uint8_t* work = nullptr;
  EXPECT_EQ("", Head(&result, &total, &work));
  ASSERT_EQ(HeadResult::kReady, result);
  EXPECT_EQ(3, total);
  EXPECT_FALSE(index_.is_open());
  // The area is sized for 500 messages although the base has 3: 60000 bytes where 360 would hold
  // them.
  EXPECT_EQ(500u * kPerMessage, ScratchCapacity());
  ASSERT_NE(nullptr, work);
  const uint8_t* records = IndexRecords(work, total, kPerMessage);
  // With 3 messages the records begin at 3 * 108 = 324, so their 36 bytes end exactly at 360, the
  // end of the part that 3 messages use.
  EXPECT_EQ(work + 3 * (kPerMessage - 12), records);
  EXPECT_EQ(built.sqi, std::string(reinterpret_cast<const char*>(records), 36));
}

TEST_F(LinkerHeadTest, ExtraIndexRecordsAreIgnored) {
  BuiltBase built = Build(3);
  // The base header now declares 2 messages while the index still holds 3 records. The header's
  // count decides: only the first 24 bytes of the index are compared.
  Store32LE(reinterpret_cast<uint8_t*>(&sqd_[0]) + kBaseMessageCountOffset, 2);
  HeadResult result;
  int32_t total = 0;
  uint8_t* work = nullptr;
  EXPECT_EQ("", Head(&result, &total, &work));
  ASSERT_EQ(HeadResult::kReady, result);
  EXPECT_EQ(2, total);
  EXPECT_EQ(built.sqi.substr(0, 24),
            std::string(reinterpret_cast<const char*>(IndexRecords(work, total, kPerMessage)), 24));
}

TEST_F(LinkerHeadTest, AnEmptyBaseDoesNotOpenTheIndex) {
  // A negative count is treated like zero, down to the lowest 32-bit value, and is still handed
  // back unchanged in total.
  for (int32_t count : {0, -1, static_cast<int32_t>(0x80000000u)}) {
    Build(0);
    Store32LE(reinterpret_cast<uint8_t*>(&sqd_[0]) + kBaseMessageCountOffset, static_cast<uint32_t>(count));
    // With the index gone, an attempt to open it would print an error and spoil the empty output
    // expected below.
    std::remove(index_path_.c_str());
    HeadResult result;
    int32_t total = 7;
    EXPECT_EQ("", Head(&result, &total));
    EXPECT_EQ(HeadResult::kEmpty, result);
    EXPECT_EQ(count, total);
    EXPECT_EQ(0u, ScratchCapacity());
  }
}

// The index must hold at least count records of 12 bytes; for 4 messages 47 bytes are one too few.
// With a count of 0x7FFFFFFF the record area would take some 257 billion bytes, far over the limit
// set in the loop, so expecting the read error and not the memory message shows that the file's
// length is checked before space is reserved.
TEST_F(LinkerHeadTest, IndexFailures) {
  struct Case {
    const char* name;
    int32_t count;            // written into the base header
    size_t index_bytes;       // the index is cut to this many bytes
    bool remove_index;
    std::string expect;
  };
  const std::string read_error = "! Error reading index file " + index_path_ + "\n";
  const Case cases[] = {
      {"short by one byte", 4, 4 * 12 - 1, false, read_error},
      {"empty index", 4, 0, false, read_error},
      {"count far beyond the index", 0x7FFFFFFF, 4 * 12, false, read_error},
      {"missing index", 4, 0, true, "! Cannot open file " + index_path_ + " (" + ErrorNumber(2) + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without a scratch area, so that the zero capacity expected at the end
    // proves that the failed run reserved nothing.
    ReleaseScratch();
    BuiltBase built = Build(4);
    Store32LE(reinterpret_cast<uint8_t*>(&sqd_[0]) + kBaseMessageCountOffset, static_cast<uint32_t>(c.count));
    if (c.remove_index) {
      std::remove(index_path_.c_str());
    } else {
      ASSERT_TRUE(WriteFileBytes(index_path_, built.sqi.substr(0, c.index_bytes)));
    }
    // A reservation for the whole count would fail loudly here.
    SetAllocationSizeLimit(1u << 24);
    HeadResult result;
    int32_t total = 0;
    EXPECT_EQ(c.expect, Head(&result, &total));
    EXPECT_EQ(HeadResult::kFailed, result);
    EXPECT_EQ(c.count, total);
    EXPECT_EQ(0u, ScratchCapacity());
    // Closes whatever a failed run left open before the handle is used for the next case.
    index_.Close();
  }
}

TEST_F(LinkerHeadTest, ANotEnoughMemoryFailureIsReportedOnce) {
  Build(2);
  // Armed only after Build, so that the failure falls into the run itself.
  SetAllocationFailureCountdown(0);
  HeadResult result;
  int32_t total = 0;
  EXPECT_EQ("! Not enough memory\n", Head(&result, &total));
  EXPECT_EQ(HeadResult::kFailed, result);
}

TEST_F(LinkerHeadTest, DamagedBaseHeaders) {
  // frame_header_size is read when the first header is located: after the
  // index and the first frame's id, so their failures are reported first.
  struct Case {
    const char* name;
    // 0 keeps the whole file.
    size_t length;          // the view is cut to this many bytes
    uint16_t frame_header_size;
    bool remove_index;
    bool bad_first_frame;
    std::string expect;
  };
  const std::string missing_index = "! Cannot open file " + index_path_ + " (" + ErrorNumber(2) + ")\n";
  // The cases come with and without an index to pin down the order of the checks. A view of 11
  // bytes gives the same report either way, so message_count is read before the index is opened;
  // with 131 bytes the missing index is reported first.
  const Case cases[] = {
      {"frame_header_size 0", 0, 0, false, false, "! Message base of ECHO.TAG is damaged\n"},
      {"frame_header_size 27", 0, 27, false, false, "! Message base of ECHO.TAG is damaged\n"},
      {"frame_header_size 0, no index", 0, 0, true, false, missing_index},
      {"frame_header_size 0, bad first frame", 0, 0, false, true,
       "! Message base of ECHO.TAG is damaged\n! Bad frame for message with umsgid=10 at offset 0x00000100\n"},
      {"no room for message_count", 11, 28, false, false, "! Error reading ECHO.TAG. Area is possibly damaged\n"},
      {"no room for message_count, no index", 11, 28, true, false,
       "! Error reading ECHO.TAG. Area is possibly damaged\n"},
      {"no room for frame_header_size", 131, 28, false, false, "! Error reading ECHO.TAG. Area is possibly damaged\n"},
      {"no room for frame_header_size, no index", 131, 28, true, false, missing_index},
  };
  // The line that names the bad frame is printed only at this level.
  LogLevel = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(2);
    Store16LE(reinterpret_cast<uint8_t*>(&sqd_[0]) + kBaseFrameHeaderSizeOffset, c.frame_header_size);
    if (c.bad_first_frame) sqd_[256] = 'X';
    if (c.length != 0) sqd_.resize(c.length);
    if (c.remove_index) std::remove(index_path_.c_str());
    LinkRun run = Run();
    int32_t changed = 0;
    int32_t total = 0;
    uint8_t* work = nullptr;
    CaptureConsole();
    const HeadResult result = BeginLinkerRun(&run, index_path_.c_str(), &index_, kPerMessage, &changed, &total, &work);
    // The first frame in the file is at 256; its message has umsgid 10.
    const uint8_t* header = result == HeadResult::kReady ? LocateMessageHeader(&run, 256, 10) : nullptr;
    EXPECT_EQ(c.expect, CapturedReports());
    // Either step may be the one that fails; no case may end with a header.
    EXPECT_EQ(nullptr, header);
    index_.Close();
  }
}

// Has a base of one message, whose frame header takes 40 bytes and not the 28 used elsewhere, so
// that code which assumes a fixed size would look in the wrong place.
class LocateTest : public LinkerHeadTest {
 protected:
  void SetUp() override {
    LinkerHeadTest::SetUp();
    TestBase base;
    base.frame_header_size = 40;
    TestMessage m;
    m.umsgid = 77;
    m.control = "\x01MSGID: 2:5020/1 abc";
    base.messages.push_back(m);
    built_ = BuildBase(base);
    sqd_ = built_.sqd;
    run_ = Run();
    // Set by hand, since these tests call the locating functions without BeginLinkerRun.
    run_.frame_header_size = 40;
  }

  std::string Locate(int32_t frame_offset, uint8_t** header) {
    CaptureConsole();
    *header = LocateMessageHeader(&run_, frame_offset, 77);
    return CapturedReports();
  }

  std::string Control(const uint8_t* header, const uint8_t** control, uint32_t* length) {
    CaptureConsole();
    *control = LocateControl(&run_, header, length);
    return CapturedReports();
  }

  BuiltBase built_;
  LinkRun run_;
};

TEST_F(LocateTest, FindsHeaderAndControlBehindTheFrameHeaderSize) {
  uint8_t* header = nullptr;
  EXPECT_EQ("", Locate(256, &header));
  ASSERT_EQ(run_.view.data + 256 + 40, header);
  const uint8_t* control = nullptr;
  uint32_t length = 0;
  EXPECT_EQ("", Control(header, &control, &length));
  // The message header takes 238 bytes: it starts at 256 + 40 = 296 and the control information at
  // 534. The length of 20 is that of the control string with its leading \x01 and no terminator.
  EXPECT_EQ(header + 238, control);
  EXPECT_EQ(20u, length);
}

TEST_F(LocateTest, OffsetsOutsideTheFileAreFaultsOfThePhase) {
  const std::string reading = "! Error reading ECHO.TAG. Area is possibly damaged\n";
  const int32_t length = static_cast<int32_t>(sqd_.size());
  // Negative offsets, the end of the file, and three bytes before it, where the four-byte frame id
  // no longer fits.
  const int32_t bad_offsets[] = {-1, static_cast<int32_t>(0x80000000u), length, length - 3, 0x7FFFFFFF};
  for (int32_t offset : bad_offsets) {
    SCOPED_TRACE(offset);
    // Not null beforehand, so that the null pointer expected on failure must come from the call.
    uint8_t* header = run_.view.data;
    EXPECT_EQ(reading, Locate(offset, &header));
    EXPECT_EQ(nullptr, header);
  }
  // The same fault is worded differently once the run has begun to update the area.
  run_.updating = true;
  uint8_t* header = run_.view.data;
  EXPECT_EQ("! Error updating area ECHO.TAG\n", Locate(length, &header));
  EXPECT_EQ(nullptr, header);
}

TEST_F(LocateTest, AHeaderThatRunsPastTheEndIsAFault) {
  // A sound frame id near the end, with no room for the header behind it.
  const size_t at = sqd_.size() - 100;
  // The id is accepted, but behind the 40 bytes of frame header only 60 remain for a message
  // header of 238.
  Store32LE(run_.view.data + at, kFrameId);
  uint8_t* header = run_.view.data;
  EXPECT_EQ("! Error reading ECHO.TAG. Area is possibly damaged\n", Locate(static_cast<int32_t>(at), &header));
  EXPECT_EQ(nullptr, header);
}

TEST_F(LocateTest, ABadFrameIdIsDamageWithTheDetailAtLevel9) {
  // One changed byte spoils the id. The umsgid in the detail below is the 77 that Locate passes
  // in.
  run_.view.data[256] = 0x54;
  uint8_t* header = run_.view.data;
  EXPECT_EQ("! Message base of ECHO.TAG is damaged\n", Locate(256, &header));
  EXPECT_EQ(nullptr, header);
  LogLevel = 9;
  EXPECT_EQ("! Message base of ECHO.TAG is damaged\n"
            "! Bad frame for message with umsgid=77 at offset 0x00000100\n",
            Locate(256, &header));
}

TEST_F(LocateTest, TheWholeDeclaredControlRegionMustLieInTheFile) {
  uint8_t* header = nullptr;
  ASSERT_EQ("", Locate(256, &header));
  uint8_t* frame = header - 40;
  // The bytes from the start of the control information to the end of the file. A length of
  // exactly room fits and one more does not. 0xFFFFFFFF guards the arithmetic: 534 + 0xFFFFFFFF
  // wraps to 533 in 32 bits and would seem to lie inside the file.
  const uint64_t room = sqd_.size() - (256 + 40 + 238);
  struct Case {
    uint64_t control_length;
    bool fits;
  };
  const Case cases[] = {{0, true}, {room, true}, {room + 1, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control_length);
    Store32LE(frame + kFrameControlLengthOffset, static_cast<uint32_t>(c.control_length));
    // A dummy that is not null, so that a failing call has to clear it.
    const uint8_t* control = reinterpret_cast<const uint8_t*>(1);
    uint32_t length = 12345;
    const std::string out = Control(header, &control, &length);
    if (c.fits) {
      EXPECT_EQ("", out);
      EXPECT_EQ(header + 238, control);
      EXPECT_EQ(c.control_length, length);
    } else {
      EXPECT_EQ("! Error reading ECHO.TAG. Area is possibly damaged\n", out);
      EXPECT_EQ(nullptr, control);
    }
  }
}

}  // namespace

// The frame check in frame order. LocateTest's base has its one frame at
// 256 (frame_header_size 40); the cases set its frame_length and
// control_length, and the end of the frame before it.
TEST_F(LocateTest, AFrameMustStartBehindThePreviousOneAndHoldWhatIsRead) {
  uint8_t* header = nullptr;
  ASSERT_EQ("", Locate(256, &header));
  uint8_t* frame = header - 40;
  const uint64_t room = sqd_.size() - (256 + 40 + 238);
  const std::string damaged = "! Message base of ECHO.TAG is damaged\n";
  // The umsgid 5 and the offset 0xC8 (200) belong to the made-up previous frame that the loop
  // below describes in before.
  const std::string overlap =
      damaged + "! Overlapping frames of messages with umsgid=5 at offset 0x000000C8 and 77 at offset 0x00000100\n";
  const std::string too_short = damaged + "! Frame too short for message with umsgid=77 at offset 0x00000100\n";
  const std::string fault = "! Error reading ECHO.TAG. Area is possibly damaged\n";
  struct Case {
    const char* name;
    uint64_t previous_end;  // 0: before the first frame (the base header's end)
    uint32_t frame_length;
    uint32_t control_length;
    bool reads_control;
    std::string expect;
  };
  // frame_length covers the message header and the control information but not the frame header,
  // so 238 + 20 = 258 is just enough and 257 is too short. The control information counts only
  // when it will be read. A frame_length that reaches past the end of the file is accepted as long
  // as what is read lies inside the file.
  const Case cases[] = {
      {"first frame right behind the base header", 0, 238 + 20, 20, true, ""},
      {"right behind the previous frame", 256, 238 + 20, 20, true, ""},
      {"one byte into the previous frame", 257, 238 + 20, 20, true, overlap},
      {"the previous frame reaches far on", 0xFFFFFFFFull + 0x10000, 238 + 20, 20, true, overlap},
      {"frame_length one short of the control information", 0, 238 + 19, 20, true, too_short},
      {"frame_length short of the control information, which is not read", 0, 238 + 19, 20, false, ""},
      {"frame_length one short of the message header", 0, 237, 0, false, too_short},
      {"frame_length 0", 0, 0, 0, false, too_short},
      {"frame_length 0xFFFFFFFF", 0, 0xFFFFFFFFu, 20, true, ""},
      {"control_length 0xFFFFFFFF in a frame of that length", 0, 0xFFFFFFFFu, 0xFFFFFFFFu, true, fault},
      {"control information to the end of the file", 0, 0xFFFFFFFFu, static_cast<uint32_t>(room), true, ""},
      {"control information one byte past the end of the file", 0, 0xFFFFFFFFu, static_cast<uint32_t>(room + 1),
       true, fault},
      // Past the end and past the frame: the fault, as LocateControl
      // would report it.
      {"control information past the file and the frame", 0, 238, static_cast<uint32_t>(room + 1), true, fault},
  };
  LogLevel = 9;
  // As the frame-order pass checks a frame: in place, or reported.
  auto check = [this](const uint8_t* at_header, int32_t frame_offset, bool reads_control, const FrameBefore& before,
                      uint64_t* end) {
    *end = before.end;
    CaptureConsole();
    // FrameInPlace gets the previous frame's end in *end and, when the frame is sound, replaces it
    // with this frame's. The report takes its description of the previous frame from before, which
    // stays as it was.
    if (!FrameInPlace(&run_, at_header, frame_offset, reads_control, end)) {
      ReportFrameOutOfPlace(&run_, at_header, frame_offset, 77, reads_control, before);
    }
    return CapturedReports();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store32LE(frame + kFrameLengthOffset, c.frame_length);
    Store32LE(frame + kFrameControlLengthOffset, c.control_length);
    // Left at its defaults this stands for the start of the file, where the base header is all
    // that precedes the frame.
    FrameBefore before;
    if (c.previous_end != 0) before = {c.previous_end, true, 5, 200};
    uint64_t end = 0;
    EXPECT_EQ(c.expect, check(header, 256, c.reads_control, before, &end));
    // A sound frame moves the end behind itself: 296 + 258 = 554. With a frame_length of
    // 0xFFFFFFFF the sum no longer fits 32 bits, hence the 64-bit end. A rejected frame leaves the
    // end alone.
    EXPECT_EQ(c.expect.empty() ? uint64_t{256 + 40} + c.frame_length : before.end, end);
  }

  // A frame that starts inside the base header, and one that starts where
  // it ends.
  for (const int32_t at : {12, 255}) {
    SCOPED_TRACE(at);
    // At 255 the id also overwrites the first three bytes of the real frame at 256, so that frame
    // is no longer usable from here on.
    Store32LE(run_.view.data + at, kFrameId);
    uint8_t* inner = nullptr;
    // Locating succeeds, since the id is sound and the header fits the file. Only the check in
    // frame order looks at where a frame starts.
    ASSERT_EQ("", Locate(at, &inner));
    uint64_t end = 0;
    char detail[80];
    std::snprintf(detail, sizeof detail, "at offset 0x%08X\n", static_cast<unsigned>(at));
    EXPECT_EQ(damaged + "! Frame inside the base header for message with umsgid=77 " + detail,
              check(inner, at, false, FrameBefore(), &end));
  }
}
