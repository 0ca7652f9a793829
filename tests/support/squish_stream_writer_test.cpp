/*
 * Tests the stream writer by writing small bases into a temporary folder and reading the files
 * back as raw bytes. One test checks fields at their layout offsets, one checks that a wrong
 * number of frames is refused, and one compares both files with what BuildBase makes of the same
 * messages. The fixture gives each test its own folder and empties it afterwards.
 */
#include "support/squish_stream_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "base/squish_layout.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

class StreamWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("tervolan_stream_");
    // A fatal failure here keeps the test body from running, so nothing is written to "/base" when
    // there is no folder.
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/base";
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. A file that was never made just
    // makes unlink fail, which is ignored.
    unlink((path_ + ".SQD").c_str());
    unlink((path_ + ".SQI").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Does no bounds check, and the pointer is good only while the string lives.
const uint8_t* Bytes(const std::string& s, uint64_t offset) {
  return reinterpret_cast<const uint8_t*>(s.data()) + offset;
}

// Three frames with different control and text lengths, a frame header size
// other than 28 and the index in an order of its own: every field that the
// linkers read must sit where the layout puts it.
TEST_F(StreamWriterTest, FieldsLandWhereTheLinkersReadThem) {
  const uint16_t frame_header_size = 40;
  SquishStreamWriter writer;
  ASSERT_TRUE(writer.Open(path_, 3, frame_header_size));
  // The explicit length 23 keeps the null at the end of the first control text; without it the
  // string would stop at 22. The empty one covers a frame with no control information.
  const std::string controls[3] = {std::string("\x01MSGID: 1:2/3 0000000a\0", 23), "", "\x01PID: x"};
  const std::string subjects[3] = {"first", std::string(72, 's'), ""};
  const std::string texts[3] = {"hello\r", std::string(3000, 't'), ""};
  const uint32_t umsgids[3] = {7, 3, 5};
  for (int k = 0; k < 3; ++k) {
    StreamMessage m;
    m.umsgid = umsgids[k];
    m.control = controls[k];
    m.subject = subjects[k];
    m.text = texts[k];
    m.replyto = 100 + k;
    for (int s = 0; s < 9; ++s) m.replies[s] = 10 * k + s;
    // Slack in the middle frame moves the third one, so an error in counting it shows in the
    // offsets.
    m.frame_slack = k == 1 ? 17 : 0;
    ASSERT_TRUE(writer.AddFrame(m));
  }
  // Record 0 is the third frame added, so the index lists the umsgids 5, 7, 3.
  ASSERT_TRUE(writer.Finish({2, 0, 1}));

  const std::string sqd = ReadWhole(path_ + ".SQD");
  const std::string sqi = ReadWhole(path_ + ".SQI");
  ASSERT_EQ(sqi.size(), 3 * kIndexRecordSize);
  EXPECT_EQ(Load32LE(Bytes(sqd, kBaseMessageCountOffset)), 3u);
  EXPECT_EQ(Load16LE(Bytes(sqd, kBaseFrameHeaderSizeOffset)), frame_header_size);

  const int frame_of_record[3] = {2, 0, 1};
  // The expected offsets are summed up here from the sizes alone, independently of the writer. The
  // first frame starts behind the 256 bytes of the base header.
  uint64_t expected_offset = 256;
  uint64_t offsets[3];
  for (int k = 0; k < 3; ++k) {
    offsets[k] = expected_offset;
    expected_offset += frame_header_size + kMessageHeaderSize + controls[k].size() + texts[k].size() +
                       (k == 1 ? 17 : 0);
  }
  // Nothing may follow the last frame.
  EXPECT_EQ(sqd.size(), expected_offset);
  for (int r = 0; r < 3; ++r) {
    const int k = frame_of_record[r];
    SCOPED_TRACE(r);
    EXPECT_EQ(Load32LE(Bytes(sqi, r * kIndexRecordSize + kIndexFrameOffsetOffset)), offsets[k]);
    EXPECT_EQ(Load32LE(Bytes(sqi, r * kIndexRecordSize + kIndexUmsgidOffset)), umsgids[k]);
    const uint64_t frame = offsets[k];
    EXPECT_EQ(Load32LE(Bytes(sqd, frame + kFrameIdOffset)), kFrameId);
    EXPECT_EQ(Load32LE(Bytes(sqd, frame + kFrameControlLengthOffset)), controls[k].size());
    const uint64_t header = frame + frame_header_size;
    const std::string subject = sqd.substr(header + kSubjectOffset, kSubjectSize);
    EXPECT_EQ(subject.substr(0, subjects[k].size()), subjects[k]);
    // Behind the subject there must be only zeros. For the 72-byte one the search starts at the
    // end of the field and finds nothing either.
    EXPECT_EQ(subject.find_first_not_of('\0', subjects[k].size()), std::string::npos);
    EXPECT_EQ(Load32LE(Bytes(sqd, header + kReplyToOffset)), 100u + k);
    // The values differ by frame and slot, 23 being frame 2, slot 3, so a swapped slot is noticed.
    for (int s = 0; s < 9; ++s) EXPECT_EQ(Load32LE(Bytes(sqd, header + kRepliesOffset + 4 * s)), 10u * k + s);
    EXPECT_EQ(sqd.substr(header + kMessageHeaderSize, controls[k].size()), controls[k]);
    EXPECT_EQ(sqd.substr(header + kMessageHeaderSize + controls[k].size(), texts[k].size()), texts[k]);
  }
}

TEST_F(StreamWriterTest, FrameCountMustMatchTheAnnouncedCount) {
  SquishStreamWriter writer;
  ASSERT_TRUE(writer.Open(path_, 2));
  StreamMessage m;
  m.umsgid = 1;
  ASSERT_TRUE(writer.AddFrame(m));
  // One frame of two: Finish reports the short count but still closes the files, so the same
  // writer can be opened again below.
  EXPECT_FALSE(writer.Finish({}));

  ASSERT_TRUE(writer.Open(path_, 1));
  ASSERT_TRUE(writer.AddFrame(m));
  // The frame too many is refused before anything is written. This base is never finished; the
  // writer's destructor closes its files before TearDown removes them.
  EXPECT_FALSE(writer.AddFrame(m));
}

// The same messages through both writers give the same files: bases from
// the generators are what the tests' bases are, only larger.
TEST_F(StreamWriterTest, SameBytesAsTheInMemoryWriter) {
  TestBase base;
  base.frame_header_size = 30;
  const char* controls[] = {"\x01MSGID: 1:2/3 1", "", "\x01REPLY: 1:2/3 1\x01MSGID: 1:2/4 2"};
  for (uint32_t k = 0; k < 3; ++k) {
    TestMessage m;
    // The umsgids fall (10, 9, 8) while the messages go up, so mixing up a position and a umsgid
    // would change the files.
    m.umsgid = 10 - k;
    m.control = controls[k];
    m.subject = k == 1 ? std::string(72, 'x') : "Re: hello";
    m.text = std::string(100 * k, 'a' + k);
    m.replyto = k;
    m.replies[8] = 7 * k;
    m.frame_slack = k == 2 ? 5 : 0;
    base.messages.push_back(m);
  }
  // Frame order and index order differ from each other and from the message order, so a mix-up of
  // the two cannot pass.
  base.frame_order = {2, 0, 1};
  base.index_order = {1, 2, 0};
  const BuiltBase built = BuildBase(base);

  SquishStreamWriter writer;
  ASSERT_TRUE(writer.Open(path_, 3, base.frame_header_size));
  // Finish counts frames in the order they were added, while base.index_order names places in
  // base.messages. added_as translates: frame order {2, 0, 1} makes it {1, 2, 0}, and index order
  // {1, 2, 0} then becomes {2, 0, 1}.
  std::vector<uint32_t> added_as(3);
  for (uint32_t f = 0; f < 3; ++f) {
    // A reference and not a copy; the views put into s point into base.messages.
    const TestMessage& m = base.messages[base.frame_order[f]];
    added_as[base.frame_order[f]] = f;
    StreamMessage s;
    s.umsgid = m.umsgid;
    s.control = m.control;
    s.subject = m.subject;
    s.text = m.text;
    s.replyto = m.replyto;
    for (int k = 0; k < 9; ++k) s.replies[k] = m.replies[k];
    s.frame_slack = m.frame_slack;
    ASSERT_TRUE(writer.AddFrame(s));
  }
  std::vector<uint32_t> index_order;
  for (size_t n : base.index_order) index_order.push_back(added_as[n]);
  ASSERT_TRUE(writer.Finish(index_order));
  // Comparing whole files also covers fields that the first test does not look at, such as the
  // name hash and the links between frames.
  EXPECT_EQ(ReadWhole(path_ + ".SQD"), built.sqd);
  EXPECT_EQ(ReadWhole(path_ + ".SQI"), built.sqi);
}

}  // namespace
