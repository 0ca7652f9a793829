// Writes the seed corpora of the fuzz targets, one folder per target under
// OUTDIR, from the cases the tests use: configuration lines, control
// information, subjects, and small bases laid out by the test-support
// writer (sound ones, and the damaged forms the tests build from them).
// With FIXTURES given, the small fixture bases are added as area seeds, and
// the Jam fixture bases (with damaged forms of them) as Jam seeds.
//
//   fuzz_seeds OUTDIR [FIXTURES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/jam_layout.h"
#include "base/squish_layout.h"
#include "support/jam_writer.h"
#include "support/squish_writer.h"

namespace {

std::string g_out;

void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

void Seed(const char* target, int n, const std::string& bytes) {
  const std::string dir = g_out + "/" + target;
  MakeDir(dir);
  char name[32];
  std::snprintf(name, sizeof name, "/seed-%04d", n);
  const std::string path = dir + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// fuzz_area and fuzz_threads read the same input: an option byte, the
// index length, the index, the data file.
void AreaSeed(int n, const std::string& bytes) {
  Seed("fuzz_area", n, bytes);
  Seed("fuzz_threads", n, bytes);
}

// fuzz_config: option byte, then files split at the separator line.
void ConfigSeeds() {
  const std::string sep = "\n--next file--\n";
  const std::vector<std::string> texts = {
      "EchoArea AREA.ONE base1 -$\nEchoArea AREA.TWO base2 -$l2\n",
      "echoarea a b\r\nLOGLEVEL 9\r\nLogLevelShow\r\nLogFile tervolan.log\r\nEchoArea c d -$l4 -$\r\n",
      "LinkType Flat\nEchoArea A pa\nLinkType Subj\nEchoArea B pb\n",
      "EchoArea A pa\nLinkType Bogus\nEchoArea B pb\nEchoArea C pc -$l3\nLinkType Reply\nEchoArea D pd\n",
      "EchoArea A pa -$l1 -$l\nEchoArea B pb -$L1\nEchoArea C pc -$l5\nEchoArea D pd -$ -0\n",
      "EchoArea OnlyTag\nEchoArea\nLogLevel\nLogLevel -3x\nInclude\n",
      "Include a.cfg\nEchoArea SELF self\n",
      "Include b.cfg\nEchoArea A pa\n" + sep + "Include c.cfg\nEchoArea B pb\n" + sep +
          "Include a.cfg\nInclude missing.cfg\nEchoArea C pc\n",
      "EchoArea " + std::string(150, 'T') + " " + std::string(300, 'p') + " -$\n",
      "LogFile " + std::string(600, 'L') + "\nEchoArea x y\n",
      " \tabc\tdef  \r\n" + std::string(5000, 'k') + "\n",
      "EchoArea A\x01\x80\xff p\x00q -$\n",
      "EchoArea b pb\nEchoArea A pa\nEchoArea a pa2\n" + sep + "A\n  b trailing text\nA\n",
  };
  int n = 0;
  for (const std::string& t : texts) {
    Seed("fuzz_config", n++, std::string(1, '\0') + t);
    Seed("fuzz_config", n++, std::string(1, '\x11') + t);  // -$, narrowed by b.cfg
  }
  Seed("fuzz_config", n++, std::string(1, '\x04') + texts[2]);  // -t override
}

// fuzz_kludges: tag length, tag, control information.
void KludgeSeeds() {
  const std::vector<std::string> controls = {
      "\x01MSGID: 1:23/45.6 1234abcd",
      "\x01MSGID: 1:23/45@net 1234abcd",
      "\x01REPLY: 1:2/3 5\x01MSGID: 1:2/4 6\x01REPLY: 9:9/9 9",
      "\x01MSGID:1:2/3 7",
      "\x01MSGID: 1:2/3  \t 7",
      "\x01MSGID: 1:2/3\t12345678\r",
      "\x01MSGID: 1:2/3\x01REPLY: 1:2/3 8",
      "\x01MSGID: 1:2/3 123456789",
      std::string("\x01MSGID: 1:2/3 1\0", 16),
      "\x01MSGID: 1:2/3 GHzz",
      "\x01MSGID: 123456789012345678901234567890 ab",
      "\x01MSGID: <abc@xyz>",
      "\x01MSGID: <abc>",
      "\x01MSGID: <>",
      "\x01MSGID: <a@b>\x01REPLY: 1:2/3 5",
      "\x01MSGID: <a@b> \x01REPLY: 1:2/3 5",
      "\x01MSGID: 1:2/3 1234\r\x01REPLY: <loc",
      "\x01MSGID: 1:2/3 12\x01MSGID: 1:2/4 34",
      "\x01Msgid: 1:2/3 1234",
      "\x01\x01MSGID: 1:2/3 12",
      "\x01PID: x\x01MSGID: 2:5020/1234.5 1a2b3c4d\x01REPLY: 2:5020/1 00000001\x01TZUTC: 0100",
      "\x01MSGID: a<b@c<d@e>",
      "\x01REPLY: <a@b>\x01MSGID: 1:2/3 5",
      "\x01MSGID: 1:23/45@net\r\x01REPLY: 1:2/3 5",
      std::string("\x01MSGID: 1:2/3 12\0\x01REPLY: 1:2/3 5", 32),
  };
  const std::vector<std::string> tags = {"AREA", "", "R50.SYSOP", std::string(99, 'Z')};
  int n = 0;
  for (const std::string& c : controls) {
    for (size_t t = 0; t < 2; ++t) {
      const std::string& tag = tags[(n + t) % tags.size()];
      Seed("fuzz_kludges", n++, std::string(1, static_cast<char>(tag.size())) + tag + c);
    }
  }
}

// fuzz_subject: the field itself.
void SubjectSeeds() {
  const std::vector<std::string> subjects = {
      "Re: Re^2: hello  world  ",
      "Re:Re[3]: x",
      "Fwd: Re: x",
      "Re x",
      "Re^: y",
      "Re[3] x",
      "Hello",
      "Ha: \xe0\xe1\xe3 test \x8d\xa0\xa5\xae\xe5",
      "\xe1\xe1 \xe0",
      "   \t\r\n lead",
      std::string("Re\0", 3),
      std::string(72, 'A'),
      std::string(71, 'B') + "R",
      std::string(70, 'C') + "Re",
      std::string(30, ' ') + std::string(30, 'x') + std::string(12, ' '),
      "a b c d e f g h i j k l m n o p q r s t u v w x y z",
      "rE:RE^12:re[7]:  Subject",
  };
  int n = 0;
  for (const std::string& s : subjects) Seed("fuzz_subject", n++, s);
}

// fuzz_command: command word, tag, path, short path, zero-separated.
void CommandSeeds() {
  const std::vector<std::string> words = {"%a", "%a1", "%a!", "50%", "%%a", "%A", "x%p%s%", "--tag=%a,path=%p.SQD",
                                          "%1!s!%2", "%", "%%%", "%s!x%p9"};
  int n = 0;
  for (const std::string& w : words) {
    Seed("fuzz_command", n++, w + std::string(1, '\0') + "R50.SYSOP" + std::string(1, '\0') + "/var/spool/fido/r50" +
                                  std::string(1, '\0') + "/var/spool/fido/r50");
  }
  Seed("fuzz_command", n++, std::string("%a %p") + std::string(1, '\0') + "%1" + std::string(1, '\0') + "%%p");
}

TestMessage Msg(uint32_t umsgid, const std::string& msgid, const std::string& reply, const std::string& subject) {
  TestMessage m;
  m.umsgid = umsgid;
  if (!msgid.empty()) m.control += "\x01MSGID: " + msgid;
  if (!reply.empty()) m.control += "\x01REPLY: " + reply;
  m.control += "\x01PID: seed";
  m.subject = subject;
  m.text = "text of " + std::to_string(umsgid) + "\r";
  return m;
}

std::string AreaInput(uint8_t mode, const std::string& sqi, const std::string& sqd) {
  std::string in;
  in.push_back(static_cast<char>(mode));
  const size_t n = sqi.size() > 0xFFFF ? 0xFFFF : sqi.size();
  in.push_back(static_cast<char>(n & 0xFF));
  in.push_back(static_cast<char>(n >> 8));
  in += sqi.substr(0, n);
  in += sqd;
  return in;
}

void Put32(std::string* s, size_t at, uint32_t v) {
  if (at + 4 <= s->size()) Store32LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v);
}

void Put16(std::string* s, size_t at, uint16_t v) {
  if (at + 2 <= s->size()) Store16LE(reinterpret_cast<uint8_t*>(&(*s)[at]), v);
}

void AreaSeeds(const char* fixtures) {
  std::vector<TestBase> bases;
  {
    // Threads with a missing parent, answers with lower umsgids, a dupe.
    TestBase b;
    b.messages = {Msg(1, "1:1/1 a", "", "hello"),        Msg(2, "1:1/1 b", "1:1/1 a", "Re: hello"),
                  Msg(3, "1:1/1 c", "1:1/1 a", "Re: hello"), Msg(4, "1:1/1 d", "1:1/1 b", "Re^2: hello"),
                  Msg(5, "1:1/1 e", "1:1/1 ff", "other"),     Msg(6, "1:1/1 f", "1:1/1 ff", "Re: other"),
                  Msg(7, "", "", "")};
    bases.push_back(b);
  }
  {
    TestBase b;
    b.messages = {Msg(5, "<x@y>", "", "topic"), Msg(1, "2:2/2 1", "<x@y>", "Re: topic"),
                  Msg(7, "2:2/2 7", "<x@y>", "RE[2]: topic"), Msg(9, "2:2/2 9", "2:2/2 9", "self")};
    b.frame_header_size = 40;
    b.frame_order = {3, 1, 0, 2};
    b.index_order = {2, 0, 3, 1};
    bases.push_back(b);
  }
  {
    // Twelve answers to one message; links from an earlier run.
    TestBase b;
    b.messages.push_back(Msg(1, "3:3/3 a", "", "many"));
    for (uint32_t u = 2; u <= 13; ++u) {
      TestMessage m = Msg(u, "3:3/3 " + std::to_string(u + 100), "3:3/3 a", "Re: many");
      m.replyto = 99;
      m.replies[3] = 42;
      b.messages.push_back(m);
    }
    bases.push_back(b);
  }
  {
    // A ring of three, an answer into it, and a message answering itself.
    TestBase b;
    b.messages = {Msg(4, "1:9/9 a", "1:9/9 c", "ring"), Msg(2, "1:9/9 b", "1:9/9 a", "Re: ring"),
                  Msg(8, "1:9/9 c", "1:9/9 b", "Re: ring"), Msg(3, "1:9/9 d", "1:9/9 b", "Re: ring"),
                  Msg(6, "1:9/9 e", "1:9/9 e", "self")};
    bases.push_back(b);
  }
  {
    TestBase b;  // one message, frames with slack
    TestMessage m = Msg(1, "1:2/3 1", "", std::string(72, 'S'));
    m.frame_slack = 64;
    b.messages.push_back(m);
    bases.push_back(b);
  }

  int n = 0;
  for (const TestBase& tb : bases) {
    const BuiltBase bb = BuildBase(tb);
    for (uint8_t type = 0; type < 4; ++type) AreaSeed(n++, AreaInput(type, bb.sqi, bb.sqd));
    AreaSeed(n++, AreaInput(3 | 4 | (24 << 3), bb.sqi, bb.sqd));  // Subj, -p, key length 72
    AreaSeed(n++, AreaInput(3 | (1 << 3), bb.sqi, bb.sqd));       // Subj, key length 3

    // The damaged forms of the tests, each on one base.
    std::string sqd = bb.sqd;
    std::string sqi = bb.sqi;
    std::string d;
    d = sqd; Put32(&d, bb.frame_offset[0], 0x12345678u);
    AreaSeed(n++, AreaInput(2, sqi, d));                          // bad frame id
    AreaSeed(n++, AreaInput(2, sqi.substr(0, sqi.size() - 1), sqd));  // short index
    d = sqd; Put32(&d, kBaseMessageCountOffset, 0x7FFFFFFFu);
    AreaSeed(n++, AreaInput(0, sqi, d));                          // huge count
    d = sqd; Put32(&d, kBaseMessageCountOffset, 0xFFFFFFFFu);
    AreaSeed(n++, AreaInput(1, sqi, d));                          // negative count
    std::string i2 = sqi; Put32(&i2, 0, 0x80000000u);
    AreaSeed(n++, AreaInput(2, i2, sqd));                         // negative offset
    i2 = sqi; Put32(&i2, 0, 0x7FFFFFF0u);
    AreaSeed(n++, AreaInput(3, i2, sqd));                         // offset past the end
    d = sqd; Put32(&d, bb.frame_offset[0] + kFrameControlLengthOffset, 0xFFFFFF00u);
    AreaSeed(n++, AreaInput(2, sqi, d));                          // control past the end
    AreaSeed(n++, AreaInput(0, sqi, sqd.substr(0, 100)));         // shorter than its header
    d = sqd; Put16(&d, kBaseFrameHeaderSizeOffset, 0);
    AreaSeed(n++, AreaInput(2, sqi, d));
    d = sqd; Put16(&d, kBaseFrameHeaderSizeOffset, 65535);
    AreaSeed(n++, AreaInput(3, sqi, d));
    AreaSeed(n++, AreaInput(2, sqi, sqd.substr(0, sqd.size() - 20)));  // cut in the last frame
  }

  if (fixtures != nullptr) {
    for (const char* name : {"TEST0", "TEST1", "TEST2"}) {
      const std::string base = std::string(fixtures) + "/small/" + name;
      const std::string sqd = ReadFileBytes(base + ".SQD");
      if (sqd.empty()) continue;
      const std::string sqi = ReadFileBytes(base + ".SQI");
      for (uint8_t type = 0; type < 4; ++type) AreaSeed(n++, AreaInput(type, sqi, sqd));
    }
    // The bases a Husky tosser wrote (lower-case file names).
    for (const char* name : {"su.general", "fidosoft.husky", "ru.linux", "bad"}) {
      const std::string base = std::string(fixtures) + "/husky/round2/msgbase/" + name;
      const std::string sqd = ReadFileBytes(base + ".sqd");
      if (sqd.empty()) continue;
      const std::string sqi = ReadFileBytes(base + ".sqi");
      for (uint8_t type = 0; type < 8; ++type) AreaSeed(n++, AreaInput(type, sqi, sqd));
    }
  }
}

// fuzz_jam_base: the index length, the text file's size, the index, the
// header file.
std::string JamInput(const std::string& jdx, uint32_t text_size, const std::string& jhr) {
  std::string in;
  const size_t n = jdx.size() > 0xFFFF ? 0xFFFF : jdx.size();
  in.push_back(static_cast<char>(n & 0xFF));
  in.push_back(static_cast<char>(n >> 8));
  for (int k = 0; k < 4; ++k) in.push_back(static_cast<char>(text_size >> (8 * k)));
  in += jdx.substr(0, n);
  in += jhr;
  return in;
}

// One Jam base for both Jam targets; fuzz_jam_area takes an option byte
// first (as fuzz_area), here the link types given.
void JamSeed(int* n, const std::string& jdx, uint32_t text_size, const std::string& jhr,
             std::initializer_list<uint8_t> modes) {
  const std::string in = JamInput(jdx, text_size, jhr);
  Seed("fuzz_jam_base", *n, in);
  int k = 0;
  for (uint8_t mode : modes) Seed("fuzz_jam_area", *n * 8 + k++, std::string(1, static_cast<char>(mode)) + in);
  ++*n;
}

// The Jam bases the Husky tosser and the editor wrote, as they are and in
// the damaged forms the linkers must refuse.
void JamSeeds(const char* fixtures) {
  int n = 0;
  {
    // Written by the test-support writer: a parent with twelve answers, a
    // self-answer, a mutual pair, an answer to a deleted message (both
    // kinds), ids in kludge subfields, an empty REPLY kludge, numbers near
    // the last one, headers out of order.
    JamTestBase b;
    b.base_number = 0xFFFFFF80u;
    b.messages.push_back(JamMessage("1:1/1 a", "", "many"));
    for (int k = 0; k < 12; ++k) b.messages.push_back(JamMessage("1:1/1 " + std::to_string(100 + k), "1:1/1 a", "Re: many"));
    b.messages.push_back(JamMessage("1:1/1 5e1f", "1:1/1 5e1f", "self"));
    b.messages.push_back(JamMessage("<p@a>", "<q@a>", "pair"));
    b.messages.push_back(JamMessage("<q@a>", "<p@a>", "Re: pair"));
    JamTestMessage gone = JamMessage("2:2/2 d1", "", "gone");
    gone.deleted = JamDeletion::kIndex;
    b.messages.push_back(gone);
    gone = JamMessage("2:2/2 d2", "", "gone too");
    gone.deleted = JamDeletion::kAttribute;
    b.messages.push_back(gone);
    b.messages.push_back(JamMessage("2:2/2 e1", "2:2/2 d1", "Re: gone"));
    b.messages.push_back(JamMessage("2:2/2 e2", "2:2/2 d2", "Re: gone too"));
    JamTestMessage kludged = JamMessage("", "", "Re: many");
    kludged.subfields.push_back({kJamSubfieldKludge, "MSGID: 3:3/3 77"});
    kludged.subfields.push_back({kJamSubfieldKludge, "REPLY: 1:1/1 a"});
    b.messages.push_back(kludged);
    JamTestMessage empty = JamMessage("3:3/3 78", "", "empty reply");
    empty.subfields.push_back({kJamSubfieldKludge, "REPLY: "});
    b.messages.push_back(empty);
    for (size_t k = 0; k < b.messages.size(); ++k) b.header_order.push_back(b.messages.size() - 1 - k);
    const BuiltJamBase built = BuildJamBase(b);
    JamSeed(&n, built.jdx, static_cast<uint32_t>(built.jdt.size()), built.jhr, {0, 1, 2, 3, 3 | 4 | (24 << 3)});
  }
  if (fixtures == nullptr) return;
  const std::string jam = std::string(fixtures) + "/jam/";
  for (const char* name : {"round2/msgbase/fidotest", "round2/msgbase/r50.chat", "round2/msgbase/ru.internet",
                           "round2/msgbase/su.general", "round1/msgbase/fidosoft.husky", "golded/msgbase/fidotest"}) {
    const std::string jhr = ReadFileBytes(jam + name + ".jhr");
    const std::string jdx = ReadFileBytes(jam + name + ".jdx");
    if (jhr.size() < kJamBaseHeaderSize + kJamMessageHeaderSize || jdx.size() < 2 * kJamIndexRecordSize) continue;
    const uint32_t text_size = static_cast<uint32_t>(ReadFileBytes(jam + name + ".jdt").size());
    JamSeed(&n, jdx, text_size, jhr, {0, 1, 2, 3, 3 | 4 | (24 << 3)});
    // The first two records' headers (record 0 is live in every base here).
    const uint32_t first = Load32LE(reinterpret_cast<const uint8_t*>(&jdx[kJamIndexHdrOffsetOffset]));
    const uint32_t second = Load32LE(reinterpret_cast<const uint8_t*>(&jdx[kJamIndexRecordSize + kJamIndexHdrOffsetOffset]));
    if (first + kJamMessageHeaderSize > jhr.size()) continue;
    const uint32_t subfields = Load32LE(reinterpret_cast<const uint8_t*>(&jhr[first + kJamSubfieldLenOffset]));
    std::string d;
    d = jhr; Put32(&d, first, 0x12345678u);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // bad header signature
    d = jhr; Put16(&d, first + kJamRevisionOffset, 2);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // another revision
    d = jhr; Put32(&d, first + kJamMessageNumberOffset, 7777);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // number against its record
    d = jhr; Put32(&d, first + kJamSubfieldLenOffset, 0x7FFFFFF0u);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // subfields past the file
    d = jhr; Put32(&d, first + kJamSubfieldLenOffset, subfields + 12);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // overlaps the next header
    d = jhr; Put32(&d, first + kJamMessageHeaderSize + 4, subfields);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // a subfield past its region
    d = jhr; Put32(&d, first + kJamAttributeOffset, kJamAttributeDeleted); Put32(&d, first, 0);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // deleted, bad signature
    d = jhr; Put32(&d, 0, 0);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // bad base header
    d = jhr; Put32(&d, kJamBaseMsgNumOffset, 0xFFFFFFFAu);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // numbers past the last
    d = jhr; Put32(&d, kJamBaseMsgNumOffset, 0);
    JamSeed(&n, jdx, text_size, d, {static_cast<uint8_t>(n & 3)});  // number 0
    JamSeed(&n, jdx, 16, jhr, {static_cast<uint8_t>(n & 3)});        // texts past the text file
    JamSeed(&n, jdx.substr(0, jdx.size() - 3), text_size, jhr, {static_cast<uint8_t>(n & 3)});  // part of a record
    JamSeed(&n, jdx, text_size, jhr.substr(0, jhr.size() - 9), {static_cast<uint8_t>(n & 3)});  // cut in the last header
    std::string i2 = jdx;
    Put32(&i2, kJamIndexRecordSize + kJamIndexHdrOffsetOffset, first);
    JamSeed(&n, i2, text_size, jhr, {static_cast<uint8_t>(n & 3)});  // two records, one header
    i2 = jdx;
    Put32(&i2, kJamIndexRecordSize + kJamIndexHdrOffsetOffset, first + 4);
    JamSeed(&n, i2, text_size, jhr, {static_cast<uint8_t>(n & 3)});  // a record into a header
    i2 = jdx;
    Put32(&i2, kJamIndexHdrOffsetOffset, second);
    Put32(&i2, kJamIndexRecordSize + kJamIndexHdrOffsetOffset, first);
    JamSeed(&n, i2, text_size, jhr, {static_cast<uint8_t>(n & 3)});  // records swapped
  }
}

// fuzz_threads_jam: an option byte, the index length, the .jdx, the .jhr.
void ThreadsJamSeeds(const char* fixtures) {
  std::vector<JamTestBase> bases;
  {
    // Answers, one to a killed message, keys in the FTSKLUDGE form, CHRS.
    JamTestBase b;
    b.messages = {JamMessage("1:1/1 a", "", "hello"), JamMessage("1:1/1 b", "1:1/1 a", "Re: hello"),
                  JamMessage("1:1/1 c", "1:1/1 b", "Re: hello"), JamMessage("1:1/1 d", "1:1/1 c", "Re: hello")};
    b.messages[2].deleted = JamDeletion::kIndex;
    JamTestMessage m = JamMessage("", "", "Re: \x82\xae\xaf\xe0\xae\xe1");
    m.subfields.push_back({kJamSubfieldKludge, "MSGID: 1:1/1 e"});
    m.subfields.push_back({kJamSubfieldKludge, "REPLY: 1:1/1 a"});
    m.subfields.push_back({kJamSubfieldKludge, "CHRS: CP866 2"});
    b.messages.push_back(m);
    bases.push_back(b);
  }
  {
    // Twelve answers, headers out of order, an editor's delete, links of an
    // earlier run with a loop.
    JamTestBase b;
    b.base_number = 20;
    b.messages.push_back(JamMessage("3:3/3 a", "", "many"));
    for (uint32_t u = 2; u <= 13; ++u) {
      JamTestMessage m = JamMessage("3:3/3 " + std::to_string(u + 100), "3:3/3 a", "Re: many");
      m.reply_to = 20 + u;
      m.reply_next = 21;
      b.messages.push_back(m);
    }
    b.messages[5].deleted = JamDeletion::kAttribute;
    for (size_t k = b.messages.size(); k-- > 0;) b.header_order.push_back(k);
    bases.push_back(b);
  }
  int n = 0;
  for (const JamTestBase& b : bases) {
    const BuiltJamBase built = BuildJamBase(b);
    for (uint8_t mode : {0, 1, 2, 3, 4, 4 | 8 | (10 << 5), 6 | (3 << 5)}) {
      Seed("fuzz_threads_jam", n++, AreaInput(mode, built.jdx, built.jhr));
    }
    std::string d = built.jhr;
    Put32(&d, built.header_offset[0] + kJamSubfieldLenOffset, 0xFFFFFF00u);
    Seed("fuzz_threads_jam", n++, AreaInput(4, built.jdx, d));  // subfields past the end
    Seed("fuzz_threads_jam", n++, AreaInput(4, built.jdx, built.jhr.substr(0, built.jhr.size() - 10)));
  }
  if (fixtures != nullptr) {
    for (const char* name : {"fidotest", "r50.chat", "ru.linux"}) {
      const std::string base = std::string(fixtures) + "/jam/round2/msgbase/" + name;
      const std::string jhr = ReadFileBytes(base + ".jhr");
      if (jhr.empty()) continue;
      const std::string jdx = ReadFileBytes(base + ".jdx");
      for (uint8_t mode = 0; mode < 8; ++mode) Seed("fuzz_threads_jam", n++, AreaInput(mode, jdx, jhr));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [FIXTURES]\n");
    return 2;
  }
  g_out = argv[1];
  MakeDir(g_out);
  ConfigSeeds();
  KludgeSeeds();
  SubjectSeeds();
  CommandSeeds();
  AreaSeeds(argc > 2 ? argv[2] : nullptr);
  JamSeeds(argc > 2 ? argv[2] : nullptr);
  ThreadsJamSeeds(argc > 2 ? argv[2] : nullptr);
  return 0;
}
