#include "link/kludge_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/printable.h"

namespace {

struct ExpectedKey {
  uint32_t id_value;
  std::string text;
};

struct ScanCase {
  std::string control;
  ExpectedKey msgid;
  ExpectedKey reply;
};

const ExpectedKey kEmpty = {0, ""};

std::string KeyText(const LinkKey& key) {
  const void* zero = std::memchr(key.id_text, 0, sizeof key.id_text);
  EXPECT_NE(zero, nullptr) << "id_text is not terminated";
  if (zero == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(key.id_text),
                     static_cast<const uint8_t*>(zero) - key.id_text);
}

// Fills both keys with garbage first, so that a field the scanner forgets
// to set shows up.
void Scan(const std::string& control, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
  std::memset(msgid, 0xA5, sizeof *msgid);
  std::memset(reply, 0x5A, sizeof *reply);
  ScanKludges(reinterpret_cast<const uint8_t*>(control.data()), static_cast<uint32_t>(control.size()),
              area_hash, msgid, reply);
}

void ScanByTable(const std::string& control, uint32_t area_hash, LinkKey* msgid, LinkKey* reply) {
  std::memset(msgid, 0xA5, sizeof *msgid);
  std::memset(reply, 0x5A, sizeof *reply);
  ScanKludgesByTable(reinterpret_cast<const uint8_t*>(control.data()), static_cast<uint32_t>(control.size()),
                     area_hash, msgid, reply);
}

// ScanKludges gives, byte for byte, the keys that the table alone gives.
void ExpectSameKeys(const std::string& control, uint32_t area_hash, const LinkKey& want_msgid,
                    const LinkKey& want_reply) {
  LinkKey msgid, reply;
  Scan(control, area_hash, &msgid, &reply);
  EXPECT_EQ(0, std::memcmp(&want_msgid, &msgid, sizeof msgid)) << Printable(control);
  EXPECT_EQ(0, std::memcmp(&want_reply, &reply, sizeof reply)) << Printable(control);
}

void ExpectSameKeys(const std::string& control, uint32_t area_hash) {
  LinkKey msgid, reply;
  ScanByTable(control, area_hash, &msgid, &reply);
  ExpectSameKeys(control, area_hash, msgid, reply);
}

void CheckCases(const ScanCase* cases, size_t count, uint32_t area_hash) {
  for (size_t i = 0; i < count; ++i) {
    const ScanCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + Printable(c.control));
    LinkKey msgid;
    LinkKey reply;
    Scan(c.control, area_hash, &msgid, &reply);
    EXPECT_EQ(msgid.id_value, c.msgid.id_value) << std::hex << msgid.id_value;
    EXPECT_EQ(KeyText(msgid), c.msgid.text);
    EXPECT_EQ(reply.id_value, c.reply.id_value) << std::hex << reply.id_value;
    EXPECT_EQ(KeyText(reply), c.reply.text);
    // The scanner leaves umsgid to the linker.
    EXPECT_EQ(msgid.umsgid, 0xA5A5A5A5u);
    EXPECT_EQ(reply.umsgid, 0x5A5A5A5Au);
  }
}

class KludgeScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildKludgeTable(); }
};

TEST_F(KludgeScannerTest, TextHashExamples) {
  EXPECT_EQ(TextHash(""), 0u);
  EXPECT_EQ(TextHash("a"), 0x0001E6C0u);
  EXPECT_EQ(TextHash("abc"), 0xF547AD32u);
  EXPECT_EQ(TextHash("AREA"), 0x0C3F350Cu);
  // Letter case counts.
  EXPECT_NE(TextHash("ABC"), TextHash("abc"));
}

TEST_F(KludgeScannerTest, TextHashWidensHighBytesAsSigned) {
  // 0xE9 widens to v = 0xFFFFFFE9 = -23, so h = 23 * 23 = 0x211; taken as
  // unsigned it would give 0x1E9 * 0x1E9 instead.
  EXPECT_EQ(TextHash("\xE9"), 0x211u);
  EXPECT_NE(TextHash("\xE9"), TextHash("\x69"));
}

const uint32_t kAreaHash = 0x0C3F350Cu;  // TextHash("AREA")

std::string Ctl(const char* text) { return std::string(text); }

// A literal with zero bytes inside, taken whole.
template <size_t N>
std::string Raw(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

// Area tag AREA. Bytes other than text are written as escapes.
const ScanCase kAreaCases[] = {
    {Ctl("\x01MSGID: 1:23/45.6 1234abcd"), {0x1234ABCD, "1:23/45.6"}, kEmpty},
    {Ctl("\x01MSGID: 1:23/45@net 1234abcd"), {0x1234ABCD, "1:23/45"}, kEmpty},
    {Ctl("\x01REPLY: 1:2/3 5\x01MSGID: 1:2/4 6\x01REPLY: 9:9/9 9"), {0x6, "1:2/4"}, {0x5, "1:2/3"}},
    {Ctl("\x01MSGID:1:2/3 7"), {0x7, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3  \t 7"), {0x7, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3\t12345678\r"), {0, "1:2/3\t12345678"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3\r"), {0, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3\x01REPLY: 1:2/3 8"), {0, "1:2/3"}, {0x8, "1:2/3"}},
    {Ctl("\x01MSGID: 1:2/3 123456789"), {0x12345678, "1:2/3"}, kEmpty},
    {Raw("\x01MSGID: 1:2/3 1\0"), {0x1, "1:2/3"}, kEmpty},  // a zero byte ends the serial
    {Ctl("\x01MSGID: 1:2/3 ab cd"), {0xAB, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3 GHzz"), {0x133, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3 00000000"), {0, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 123456789012345678901234567890 ab"), {0xAB, "12345678901234567890123"}, kEmpty},
    {Ctl("\x01MSGID: <abc@xyz>"), {0xF978983E, "xyz"}, kEmpty},
    {Ctl("\x01MSGID: <abc>"), {0xF978983E, ""}, kEmpty},
    {Ctl("\x01MSGID: <>"), {0x0C3F350C, ""}, kEmpty},
    // A line end behind a gated id ends the skipped word: the next line is read.
    {Ctl("\x01MSGID: <a@b>\x01REPLY: 1:2/3 5"), {0x0C3ED3CC, "b"}, {0x5, "1:2/3"}},
    {Ctl("\x01MSGID: <a@b>\r\x01REPLY: 1:2/3 5"), {0x0C3ED3CC, "b"}, {0x5, "1:2/3"}},
    {Ctl("\x01MSGID: <a@b> \x01REPLY: 1:2/3 5"), {0x0C3ED3CC, "b"}, {0x5, "1:2/3"}},
    {Ctl("\x01MSGID: 1:2/3 1234\r\x01REPLY: <loc"), {0x1234, "1:2/3"}, kEmpty},
    {Ctl("\x01MSGID: 1:2/3 12\x01MSGID: 1:2/4 34"), {0x1234, "1:2/4"}, kEmpty},
    {Ctl("\x01Msgid: 1:2/3 1234"), kEmpty, kEmpty},
    {Ctl("\x01\x01MSGID: 1:2/3 12"), kEmpty, kEmpty},
    {Ctl(""), kEmpty, kEmpty},
    // Further cases from the rules.
    {Ctl("\x01MSGID :1:2/3 12"), kEmpty, kEmpty},  // blank before the colon
    {Ctl("\x01MSGID:"), kEmpty, kEmpty},            // nothing behind the colon
    {Ctl("\x01REPLY: 1:2/3 12"), kEmpty, {0x12, "1:2/3"}},
    {Ctl("text\x01PID: x 1\x01REPLY: 2:2/2 ff\x01MSGID: 3:3/3 0A"), {0xA, "3:3/3"}, {0xFF, "2:2/2"}},
    {Ctl("\x01MSGID: 1:2/3>x 12"), {0x12, "1:2/3"}, kEmpty},  // '>' suffix dropped
    // An over-long text: the rest of the word is skipped, then the serial.
    {Ctl("\x01MSGID: 123456789012345678901234567890 ab cd"), {0xAB, "12345678901234567890123"}, kEmpty},
    // A local part cut off by the end keeps the value an earlier line gave.
    {Ctl("\x01REPLY: 1:2/3 7\x01REPLY: <cut"), kEmpty, {0x7, ""}},
    // The text before '<' stays; the domain goes behind it.
    {Ctl("\x01MSGID: pre<abc@xyz>"), {0xF978983E, "prexyz"}, kEmpty},
    // A '<' inside the domain starts a new local part that replaces the value.
    {Ctl("\x01MSGID: <x@d<abc@e> 5"), {0xF978983E, "de"}, kEmpty},
    // A serial cut off by the end keeps its digits.
    {Ctl("\x01MSGID: 1:2/3 12"), {0x12, "1:2/3"}, kEmpty},
    // The serial of a text ended by a line end is absent.
    {Ctl("\x01MSGID: 1:2/3\n12"), {0, "1:2/3"}, kEmpty},
    // A tab inside the serial does not end it: it is a digit (0x09 -> 9).
    {Ctl("\x01MSGID: 1:2/3 1\t"), {0x19, "1:2/3"}, kEmpty},
    // A word skipped after '@', '>' or 23 bytes ends at a line end as well
    // as at a blank, in either kind of line.
    {Ctl("\x01MSGID: 1:23/45@net\x01REPLY: 1:2/3 5"), {0, "1:23/45"}, {0x5, "1:2/3"}},
    {Ctl("\x01REPLY: <a@b>\x01MSGID: 1:2/3 5"), {0x5, "1:2/3"}, {0x0C3ED3CC, "b"}},
    {Ctl("\x01MSGID: 123456789012345678901234567890\x01REPLY: 1:2/3 5"), {0, "12345678901234567890123"},
     {0x5, "1:2/3"}},
    {Ctl("\x01MSGID: 1:2/3@fidonet\n\x01REPLY: 1:2/3 5"), {0, "1:2/3"}, {0x5, "1:2/3"}},
    // A zero byte behind a serial ends it, and the next line is read.
    {Raw("\x01MSGID: 1:2/3 12\0\x01REPLY: 1:2/3 5"), {0x12, "1:2/3"}, {0x5, "1:2/3"}},
    // A zero byte in the text is stored and ends the text for matching.
    {Raw("\x01MSGID: 1:2\0/3 5"), {0x5, "1:2"}, kEmpty},
};

TEST_F(KludgeScannerTest, KeysForAreaTag) {
  CheckCases(kAreaCases, sizeof kAreaCases / sizeof kAreaCases[0], kAreaHash);
}

TEST_F(KludgeScannerTest, AnotherAreaTagChangesOnlyAngleBracketKeys) {
  const uint32_t other = TextHash("FIDO.TEST");
  ASSERT_NE(other, kAreaHash);
  const ScanCase cases[] = {
      {Ctl("\x01MSGID: <abc@xyz>"), {TextHash("abc") ^ other, "xyz"}, kEmpty},
      {Ctl("\x01MSGID: <>"), {other, ""}, kEmpty},
      {Ctl("\x01MSGID: <a@b> \x01REPLY: <c@d>"), {TextHash("a") ^ other, "b"}, {TextHash("c") ^ other, "d"}},
      {Ctl("\x01MSGID: 1:23/45.6 1234abcd"), {0x1234ABCD, "1:23/45.6"}, kEmpty},
      {Ctl("\x01REPLY: 1:2/3 5\x01MSGID: 1:2/4 6"), {0x6, "1:2/4"}, {0x5, "1:2/3"}},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0], other);
}

TEST_F(KludgeScannerTest, ReadsOnlyTheGivenBytes) {
  // Every prefix of a control region scans without touching the byte behind
  // it (AddressSanitizer sees the heap copy end exactly at the length).
  const std::string control = "\x01MSGID: <ab@cd.ef> \x01REPLY: 2:5020/1.2@fidonet 1a2b3c4d\x01PID: x";
  for (size_t n = 0; n <= control.size(); ++n) {
    std::string copy = control.substr(0, n);
    uint8_t* heap = new uint8_t[n == 0 ? 1 : n];
    std::memcpy(heap, copy.data(), n);
    LinkKey msgid;
    LinkKey reply;
    ScanKludges(heap, static_cast<uint32_t>(n), kAreaHash, &msgid, &reply);
    EXPECT_NE(std::memchr(msgid.id_text, 0, sizeof msgid.id_text), nullptr);
    EXPECT_NE(std::memchr(reply.id_text, 0, sizeof reply.id_text), nullptr);
    delete[] heap;
  }
}

TEST_F(KludgeScannerTest, StopsAfterBothLines) {
  // Once both lines are read, what follows is not looked at: a third line
  // of either kind changes nothing.
  const std::string base = "\x01MSGID: 1:1/1 1\x01REPLY: 2:2/2 2";
  LinkKey m1, r1, m2, r2;
  Scan(base, kAreaHash, &m1, &r1);
  Scan(base + "\x01MSGID: 3:3/3 3\x01REPLY: 4:4/4 4", kAreaHash, &m2, &r2);
  EXPECT_EQ(m1.id_value, m2.id_value);
  EXPECT_EQ(KeyText(m1), KeyText(m2));
  EXPECT_EQ(r1.id_value, r2.id_value);
  EXPECT_EQ(KeyText(r1), KeyText(r2));
}

TEST_F(KludgeScannerTest, ArbitraryBytesAlwaysGiveTerminatedKeys) {
  // A cheap sweep over pseudo-random control information built from the
  // bytes that matter to the table.
  const char alphabet[] = "\x01\x09\x0A\x0D\x20\x00<>@:MSGIDREPLY0123456789abcdefXYZ";
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string control;
    const int n = static_cast<int>(seed % 90);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      control += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    if (round % 3 == 0) control = "\x01MSGID: " + control;
    if (round % 5 == 0) control = "\x01REPLY: " + control;
    LinkKey msgid, reply;
    Scan(control, kAreaHash, &msgid, &reply);
    ASSERT_NE(std::memchr(msgid.id_text, 0, sizeof msgid.id_text), nullptr) << Printable(control);
    ASSERT_NE(std::memchr(reply.id_text, 0, sizeof reply.id_text), nullptr) << Printable(control);
    seed = seed * 1103515245u + 12345u;
  }
}

TEST_F(KludgeScannerTest, EveryByteOfTheTextsIsDefined) {
  // Keys live in an uninitialised work area (Scan fills them with garbage
  // first); the linker compares their texts word by word, so the bytes
  // behind a terminator must be set too.
  for (const std::string& control : {std::string("\x01MSGID: 1:2/3 5"), std::string(), std::string("no lines")}) {
    LinkKey msgid, reply;
    Scan(control, kAreaHash, &msgid, &reply);
    const size_t end = KeyText(msgid).size();
    for (size_t i = end; i < sizeof msgid.id_text; ++i) EXPECT_EQ(msgid.id_text[i], 0) << Printable(control) << " " << i;
    for (uint8_t b : reply.id_text) EXPECT_EQ(b, 0) << Printable(control);
  }
}

// A value read by ScanKludgeValue (the data of a Jam MSGID or REPLY
// subfield) gives, byte for byte, the key that ScanKludges gives for the
// control line made of 0x01, the keyword, ": " and the value; also values
// that hold line ends, 0x01, further lines, zero bytes or nothing at all.
TEST_F(KludgeScannerTest, AValueIsReadAsTheTextAfterItsKeyword) {
  std::vector<std::string> values = {
      "2:5020/545.12 6b2f2e82", "  2:5020/545 1A2b", "", "   ", "2:5030/115.7@fidonet 6b2f2e7e",
      "<CA+7f3e0a1@mail.example.com> 6b2f00a1", "<x9@news.example.net>", "abcdefghijklmnopqrstuvwxyz0123 5",
      std::string("1:2/3 00000001\x00tail", 17) + "x", "1:2/3\r12", "1:2/3 12\x01REPLY: 4:5/6 7",
      "1:2/3@a\x01MSGID: 7:8/9 abc", "1:2/3 1\x01MSGID: other 2", "<local", "\x01", "word\twith 9"};
  uint32_t seed = 18;
  const char alphabet[] = "0123456789abcdefABCDEF:/.@<> \t\r\n\x01MSGIDREPLY";
  for (int n = 0; n < 3000; ++n) {
    std::string value;
    const uint32_t length = (seed >> 16) % 40;
    for (uint32_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      value.push_back(alphabet[(seed >> 16) % (sizeof alphabet - 1)]);
    }
    seed = seed * 1103515245u + 12345u;
    values.push_back(value);
  }
  // Values of the common forms, which take a direct path of their own, with
  // the changes at its edges: blanks before, a point, '@domain' or '>', a
  // gated id, texts of 21 to 24 bytes, serials of 0 to 10 digits in either
  // case with leading zeros or a byte that is no hexadecimal digit, and
  // what may stand behind the serial.
  const char* const addresses[] = {"2:5020/545",          "2:5020/545.12",        "1:2/3@fidonet",
                                   "21:1/100.3@fsxnet.nz", "fidonet.org#2:5020/1", "2:5020/545>x",
                                   "2:5020/1042.1234567",  "2:50201/10422.123456", "2:50201/10422.1234567",
                                   "2:50201/10422.12345678", "2:50201/10422.123456789", "2:50201/10422.1234567890",
                                   "2:5020/1@", "2:5020/1@dom\x01"};
  const char* const serials[] = {"",         "0",         "00000001",  "1A2B3C4D", "ffffffff", "DeadBeef",
                                 "123456789", "0123456789", "abc", "12g4", "1234567", "0000000000",
                                 "1234567g", "Gabcdef0", "122h5678"};
  const char* const blanks[] = {"", " ", "  ", "\t", " \t "};
  const std::string tails[] = {"",     " ",     "\r",       std::string(1, '\0'), std::string("\0x", 2),
                               "\x01", "\r\n",  " extra",  "\x01REPLY: 9:9/9 1", "\x01MSGID: 8:8/8 2",
                               "\t",   "x",     "\r\x01"};
  for (int n = 0; n < 4000; ++n) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    std::string value = blanks[r % 5];
    value += addresses[(r / 5) % 14];
    if ((r / 70) % 4 != 0) value += blanks[1 + (r / 280) % 4];
    value += serials[(r / 1120) % 15];
    value += tails[(r / 16800) % 13];
    values.push_back(value);
  }
  for (size_t v = 0; v < values.size(); ++v) {
    const std::string& value = values[v];
    for (bool reply : {false, true}) {
      const std::string line = std::string("\x01") + (reply ? "REPLY: " : "MSGID: ") + value;
      // The expected keys come from the table alone; ScanKludges reads the
      // common forms directly, here also with a line of the other kind (or
      // of the same kind) behind.
      LinkKey msgid, replied;
      ScanByTable(line, kAreaHash, &msgid, &replied);
      ExpectSameKeys(line, kAreaHash, msgid, replied);
      const std::string& next = values[(v * 7 + 3) % values.size()];
      ExpectSameKeys(line + "\x01REPLY: " + next, kAreaHash);
      ExpectSameKeys(line + "\x01MSGID: " + next, kAreaHash);
      ExpectSameKeys("\x01PID: x 1\r" + line + "\r\x01TZUTC: 0300", kAreaHash);
      const LinkKey& want = reply ? replied : msgid;
      LinkKey got;
      std::memset(&got, 0xA5, sizeof got);
      ScanKludgeValue(reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()), reply,
                      kAreaHash, &got);
      EXPECT_EQ(want.id_value, got.id_value) << Printable(line);
      EXPECT_EQ(0, std::memcmp(want.id_text, got.id_text, sizeof got.id_text)) << Printable(line);
      EXPECT_EQ(got.umsgid, 0xA5A5A5A5u) << Printable(line);
    }
  }
}

}  // namespace
