// The test writer lays out bases the way the program reads them, and the
// way an independent Squish implementation writes them.
#include "support/squish_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/squish_layout.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TestMessage Message(uint32_t umsgid, const std::string& control, const std::string& subject,
                    const std::string& text) {
  TestMessage m;
  m.umsgid = umsgid;
  m.control = control;
  m.subject = subject;
  m.text = text;
  return m;
}

TEST(SquishWriterTest, FramesAndIndexReadBackInAnyOrder) {
  TestBase base;
  base.frame_header_size = 40;
  base.messages.push_back(Message(7, "\x01MSGID: 1:2/3 0001", "First", "Hello\r"));
  // Seventy-two characters fill the subject field to its end and leave no NUL, while control and
  // text are empty, so this message is the bare 238-byte header.
  base.messages.push_back(Message(9, "", std::string(72, 'S'), ""));
  base.messages.push_back(Message(12, "\x01REPLY: 1:2/3 0001", "Re: First", "Hi\r"));
  base.messages[1].replyto = 7;
  // Slot 8 is the last of the nine reply slots, so a writer that stops short is caught.
  base.messages[1].replies[8] = 12;
  base.messages[2].frame_slack = 33;
  // File order and index order differ from each other and from the order of the messages, so a
  // mix-up of the three cannot pass.
  base.frame_order = {2, 0, 1};
  base.index_order = {1, 2, 0};

  BuiltBase built = BuildBase(base);
  const uint8_t* sqd = Bytes(built.sqd);
  ASSERT_GE(built.sqd.size(), 256u);
  EXPECT_EQ(256u, Load32LE(sqd + 0));
  EXPECT_EQ(3u, Load32LE(sqd + 4));
  EXPECT_EQ(3u, Load32LE(sqd + kBaseMessageCountOffset));
  // The next free umsgid: one above the highest used, 12 + 1.
  EXPECT_EQ(13u, Load32LE(sqd + 20));
  EXPECT_EQ(40u, Load16LE(sqd + kBaseFrameHeaderSizeOffset));
  EXPECT_EQ(built.sqd.size(), Load32LE(sqd + 120));

  // File order 2, 0, 1 from offset 256, each frame directly behind the last.
  EXPECT_EQ(256u, built.frame_offset[2]);
  // Message 2 has 18 bytes of control and 3 of text: 256 + 40 + 238 + 18 + 3 + 33 = 588.
  EXPECT_EQ(built.frame_offset[2] + 40 + 238 + base.messages[2].control.size() + 3 + 33, built.frame_offset[0]);
  EXPECT_LT(built.frame_offset[0], built.frame_offset[1]);
  EXPECT_EQ(0u, Load32LE(sqd + built.frame_offset[2] + 8));                      // prev of the first
  EXPECT_EQ(built.frame_offset[0], Load32LE(sqd + built.frame_offset[2] + 4));   // next
  EXPECT_EQ(0u, Load32LE(sqd + built.frame_offset[1] + 4));                      // next of the last

  ASSERT_EQ(3u * kIndexRecordSize, built.sqi.size());
  const uint8_t* sqi = Bytes(built.sqi);
  const size_t expect_message[3] = {1, 2, 0};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const size_t n = expect_message[k];
    const TestMessage& m = base.messages[n];
    const uint32_t frame = Load32LE(sqi + k * 12 + kIndexFrameOffsetOffset);
    EXPECT_EQ(m.umsgid, Load32LE(sqi + k * 12 + kIndexUmsgidOffset));
    EXPECT_EQ(built.frame_offset[n], frame);
    EXPECT_EQ(built.frame_offset[n] + 40, built.header_offset[n]);
    EXPECT_EQ(kFrameId, Load32LE(sqd + frame + kFrameIdOffset));
    // Single bytes pin the order in the file without Load32LE or kFrameId, which the line above
    // relies on.
    EXPECT_EQ(0x53, sqd[frame]);
    EXPECT_EQ(0xAF, sqd[frame + 3]);
    const uint32_t clen = Load32LE(sqd + frame + kFrameControlLengthOffset);
    EXPECT_EQ(m.control.size(), clen);
    // The message length leaves out the frame header and the slack; the frame length adds the
    // slack. For message 2 that is 238 + 18 + 3 = 259, and 259 + 33 = 292.
    const uint64_t msg_length = 238 + m.control.size() + m.text.size();
    EXPECT_EQ(msg_length, Load32LE(sqd + frame + 16));
    EXPECT_EQ(msg_length + m.frame_slack, Load32LE(sqd + frame + 12));
    const uint8_t* header = sqd + built.header_offset[n];
    EXPECT_EQ(m.umsgid, Load32LE(header + 214));
    EXPECT_EQ(0x00020000u, Load32LE(header + 0));
    std::string subject(reinterpret_cast<const char*>(header + kSubjectOffset), kSubjectSize);
    // With no NUL in the field, as in message 1, find gives npos and substr keeps all of it.
    EXPECT_EQ(m.subject, subject.substr(0, subject.find('\0')));
    EXPECT_EQ(m.control, built.sqd.substr(built.header_offset[n] + 238, clen));
    EXPECT_EQ(m.text, built.sqd.substr(built.header_offset[n] + 238 + clen, m.text.size()));
    HeaderLinks links = ReadLinks(built.sqd, built.header_offset[n]);
    EXPECT_EQ(m.replyto, links.replyto);
    for (int s = 0; s < 9; ++s) EXPECT_EQ(m.replies[s], links.replies[s]);
  }
}

TEST(SquishWriterTest, EmptyBaseIsHeaderOnly) {
  BuiltBase built = BuildBase(TestBase());
  ASSERT_EQ(256u, built.sqd.size());
  EXPECT_TRUE(built.sqi.empty());
  EXPECT_EQ(0u, Load32LE(Bytes(built.sqd) + kBaseMessageCountOffset));
  // No size was set, so this is the writer's default frame header, 28 bytes.
  EXPECT_EQ(28u, Load16LE(Bytes(built.sqd) + kBaseFrameHeaderSizeOffset));
}

TEST(SquishWriterTest, WritesBothFilesUnderTheGivenExtensions) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  TestBase base;
  base.messages.push_back(Message(1, "\x01MSGID: 1:1/1 1", "S", "T"));
  BuiltBase built = BuildBase(base);
  ASSERT_TRUE(WriteBase(dir.File("area"), built, ".sqd", ".sqi"));
  EXPECT_EQ(built.sqd, ReadFileBytes(dir.File("area.sqd")));
  EXPECT_EQ(built.sqi, ReadFileBytes(dir.File("area.sqi")));
  // Where letter case tells names apart, no upper-case file was made.
  if (!kWindowsBuild) {
    EXPECT_TRUE(ReadFileBytes(dir.File("area.SQD")).empty());
  }
}

// Rebuilds a fixture base from its own frames and compares the bytes that
// both writers define: the base header fields, the frame headers, and the
// message header fields the writer sets, the control information and text.
TEST(SquishWriterTest, AgreesWithAnIndependentlyWrittenBase) {
  const std::string fixtures = TERVOLAN_FIXTURES_DIR;
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  if (!CopyFile(fixtures + "/small/TEST1.SQD", dir.File("TEST1.SQD")) ||
      !CopyFile(fixtures + "/small/TEST1.SQI", dir.File("TEST1.SQI"))) {
    GTEST_SKIP() << "fixture base small/TEST1 not found under " << fixtures;
  }
  const std::string sqd = ReadFileBytes(dir.File("TEST1.SQD"));
  const std::string sqi = ReadFileBytes(dir.File("TEST1.SQI"));
  const uint8_t* d = Bytes(sqd);
  const uint8_t* x = Bytes(sqi);
  const uint32_t count = Load32LE(d + kBaseMessageCountOffset);
  const uint32_t fhs = Load16LE(d + kBaseFrameHeaderSizeOffset);
  // Holds only for an index without spare records at its end; the rebuilt one has a record per
  // message and must reach the same size below.
  ASSERT_EQ(count * 12u, sqi.size());

  TestBase base;
  base.frame_header_size = static_cast<uint16_t>(fhs);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t frame = Load32LE(x + 12 * k);
    // Keeps the header reads below inside the data: an offset that leaves no room for both headers
    // ends the test here.
    ASSERT_LE(frame + fhs + 238u, sqd.size());
    const uint32_t frame_length = Load32LE(d + frame + 12);
    const uint32_t msg_length = Load32LE(d + frame + 16);
    const uint32_t clen = Load32LE(d + frame + 20);
    const uint8_t* header = d + frame + fhs;
    std::string subject(reinterpret_cast<const char*>(header + kSubjectOffset), kSubjectSize);
    TestMessage m;
    m.umsgid = Load32LE(x + 12 * k + 4);
    m.subject = subject.substr(0, subject.find('\0'));
    m.control = sqd.substr(frame + fhs + 238, clen);
    // The text is what the message length leaves after header and control: a length of 300 with 40
    // of control gives 22 bytes.
    m.text = sqd.substr(frame + fhs + 238 + clen, msg_length - 238 - clen);
    m.frame_slack = frame_length - msg_length;
    // Neither order list is filled, so the offsets can agree only if the fixture's frames lie in
    // the order the writer uses by default.
    base.messages.push_back(m);
  }
  BuiltBase built = BuildBase(base);
  // The loop below reads both bases at the same offsets, so a difference in size must stop the
  // test first.
  ASSERT_EQ(sqd.size(), built.sqd.size());
  ASSERT_EQ(sqi.size(), built.sqi.size());
  const uint8_t* b = Bytes(built.sqd);
  const uint8_t* bx = Bytes(built.sqi);

  EXPECT_EQ(sqd.substr(0, 24), built.sqd.substr(0, 24));           // length, counts, next umsgid
  EXPECT_EQ(Load32LE(d + 104), Load32LE(b + 104));                  // first frame
  EXPECT_EQ(Load32LE(d + 108), Load32LE(b + 108));                  // last frame
  EXPECT_EQ(Load32LE(d + 120), Load32LE(b + 120));                  // end of the frames
  EXPECT_EQ(Load16LE(d + 130), Load16LE(b + 130));
  for (uint32_t k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(sqi.substr(12 * k, 8), built.sqi.substr(12 * k, 8));  // frame_offset, umsgid
    const uint32_t frame = Load32LE(bx + 12 * k);
    EXPECT_EQ(sqd.substr(frame, 26), built.sqd.substr(frame, 26));  // id .. frame_type
    const uint8_t* h = d + frame + fhs;
    const uint8_t* bh = b + frame + fhs;
    // The writer sets this one bit in the field; the fixture may have others, which the mask
    // drops.
    EXPECT_EQ(Load32LE(h) & 0x00020000u, Load32LE(bh) & 0x00020000u);
    EXPECT_EQ(Load32LE(h + 214), Load32LE(bh + 214));
    // All 72 bytes count, so the padding behind the subject must match too, although only the part
    // before the first NUL was copied.
    EXPECT_EQ(sqd.substr(frame + fhs + 76, 72), built.sqd.substr(frame + fhs + 76, 72));
    // Forty bytes are replyto and nine replies of four bytes each. No links were copied, so the
    // fixture's must equal the writer's defaults.
    EXPECT_EQ(sqd.substr(frame + fhs + 174, 40), built.sqd.substr(frame + fhs + 174, 40));
    const uint32_t frame_length = Load32LE(d + frame + 12);
    // This runs on through the slack, of which only the length was copied, so its fill bytes must
    // match as well.
    EXPECT_EQ(sqd.substr(frame + fhs + 238, frame_length - 238),
              built.sqd.substr(frame + fhs + 238, frame_length - 238));
  }
}

}  // namespace
