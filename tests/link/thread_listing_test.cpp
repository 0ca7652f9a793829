#include "link/thread_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/message_charset.h"
#include "link/thread_test_util.h"
#include "support/printable.h"

namespace {

using thread_test::FillArea;

MessageDate Date(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
  MessageDate d{};
  d.year = static_cast<uint16_t>(year);
  d.month = static_cast<uint8_t>(month);
  d.day = static_cast<uint8_t>(day);
  d.hour = static_cast<uint8_t>(hour);
  d.minute = static_cast<uint8_t>(minute);
  return d;
}

LinkKey Key(const char* text, uint32_t value) {
  LinkKey key{};
  std::memcpy(key.id_text, text, std::strlen(text) + 1);
  key.id_value = value;
  return key;
}

class ThreadListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillArea({{1, 0, {}, "Pekka Virtanen", "Winter in Lapland"},
              {12, 1, {}, "Anna", "Re: Winter in Lapland"},
              {3, 0, {}, "Olga", ""}},
             &area_);
    area_.messages[0].date = Date(2026, 12, 25, 6, 22);
    area_.messages[1].date = Date(1999, 1, 2, 23, 5);
    area_.messages[0].msgid = Key("2:5030/115", 0x6b2e0b8e);
    area_.messages[1].msgid = Key("2:5020/1042", 0x6b2e0b90);
    area_.messages[1].reply = Key("2:5030/115", 0x6b2e0b8e);
  }

  std::string Line(uint32_t message, uint32_t depth, const ListingStyle& style, bool unlisted = false) {
    const ListingLayout layout = MeasureListing(area_, style);
    char out[2 * kListingLineSize];
    const size_t length =
        FormatThreadLine(area_, ThreadLine{message, depth, depth == 0, unlisted}, layout, style, out);
    EXPECT_EQ(length, std::strlen(out));
    return out;
  }

  ThreadArea area_;
};

uint8_t Charset(const char* kludge) {
  return FindMessageCharset(reinterpret_cast<const uint8_t*>(kludge), static_cast<uint32_t>(std::strlen(kludge)));
}

TEST_F(ThreadListingTest, ColumnsIndentationAndMissingParts) {
  const ListingStyle plain;  // 80 columns
  struct LineCase {
    uint32_t message;
    uint32_t depth;
    bool unlisted;
    std::string line;
  };
  // At 80 columns the tree indents nine levels: 2 + 2 + 16 + 2 for the
  // umsgid and date, 14 + 2 for the names, 24 kept for the subject.
  const LineCase kCases[] = {
      {0, 0, false, " 1  2026-12-25 06:22  Pekka Virtanen  Winter in Lapland\n"},
      // The sender moves with the subject.
      {1, 2, false, "12  1999-01-02 23:05      Anna            Re: Winter in Lapland\n"},
      // An answer its parent's slots do not name.
      {1, 2, true, "12  1999-01-02 23:05    * Anna            Re: Winter in Lapland\n"},
      // No date, no subject: a dash, and no blanks at the end.
      {2, 0, false, " 3  -                 Olga\n"},
      // Deeper than the indentation goes: the depth in brackets.
      {1, 40, false, "12  1999-01-02 23:05  " + std::string(18, ' ') + "[40] Anna            Re: Winter in Lapla\n"},
  };
  for (const LineCase& c : kCases) {
    EXPECT_EQ(Line(c.message, c.depth, plain, c.unlisted), c.line) << c.message << " at depth " << c.depth;
  }
}

TEST_F(ThreadListingTest, ALongSenderIsCutWithAMark) {
  std::snprintf(area_.messages[2].from, sizeof area_.messages[2].from, "Aleksandra Konstantinopolskaya");
  EXPECT_EQ(Line(2, 0, ListingStyle()), " 3  -                 Aleksandra Kons~\n");
  EXPECT_EQ(Line(0, 0, ListingStyle()), " 1  2026-12-25 06:22  Pekka Virtanen    Winter in Lapland\n");
}

TEST_F(ThreadListingTest, KeysGoOnASecondIndentedLine) {
  ListingStyle style;
  style.keys = true;
  area_.messages[1].charset = Charset("\x01" "CHRS: koi8-r 2");
  area_.messages[2].charset = Charset("\x01" "CHRS: X-MARTIAN 2");
  EXPECT_EQ(Line(0, 0, style),
            " 1  2026-12-25 06:22  Pekka Virtanen  Winter in Lapland\n"
            "    MSGID 2:5030/115 6b2e0b8e  REPLY -  CHRS LATIN-1 (none)\n");
  EXPECT_EQ(Line(1, 1, style),
            "12  1999-01-02 23:05    Anna            Re: Winter in Lapland\n"
            "    MSGID 2:5020/1042 6b2e0b90  REPLY 2:5030/115 6b2e0b8e  CHRS KOI8-R\n");
  EXPECT_EQ(Line(2, 0, style),
            " 3  -                 Olga\n"
            "    MSGID -  REPLY -  CHRS LATIN-1 (unknown)\n");
}

TEST_F(ThreadListingTest, TextsAreDecodedByTheirCharset) {
  // "Privet" in Cyrillic letters, and a Latin-1 "a" with diaeresis.
  std::snprintf(area_.messages[0].subject, sizeof area_.messages[0].subject, "\x8f\xe0\xa8\xa2\xa5\xe2 binkd");
  area_.messages[0].charset = Charset("\x01" "CHRS: CP866 2");
  std::snprintf(area_.messages[1].subject, sizeof area_.messages[1].subject, "Re: \xf0\xd2\xc9\xd7\xc5\xd4");
  area_.messages[1].charset = Charset("\x01" "MSGID: 1:2/3 4\x01" "CHRS: KOI8-R 2\x01" "TID: x");
  std::snprintf(area_.messages[2].from, sizeof area_.messages[2].from, "J\xe4rvinen");
  const std::string privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
  EXPECT_EQ(Line(0, 0, ListingStyle()), " 1  2026-12-25 06:22  Pekka Virtanen  " + privet + " binkd\n");
  EXPECT_EQ(Line(1, 1, ListingStyle()), "12  1999-01-02 23:05    Anna            Re: " + privet + "\n");
  EXPECT_EQ(Line(2, 0, ListingStyle()), " 3  -                 J\xc3\xa4rvinen\n");
  // Width counts characters, not bytes: cut after 30 of them.
  ListingStyle narrow;
  narrow.columns = 41;
  EXPECT_EQ(Line(0, 0, narrow), " 1  2026-12-25 06:22  Pekka Virtanen  " + privet.substr(0, 6) + "\n");
}

TEST_F(ThreadListingTest, TextFromTheBaseCannotReachTheTerminalAsControls) {
  // ESC, a CSI both as ESC [ and as the C1 byte, an OSC that would set the
  // window title, ended by BEL and by the C1 string terminator.
  std::snprintf(area_.messages[0].from, sizeof area_.messages[0].from, "Evil\x1b[2J\x9b" "5m");
  std::snprintf(area_.messages[0].subject, sizeof area_.messages[0].subject,
                "A\tb\x7f" "c \x1b]0;owned\x07 \x9d" "0;x\x9c \x85");
  const std::string latin1 = " 1  2026-12-25 06:22  Evil?[2J?5m  A?b?c ?]0;owned? ?0;x? ?\n";
  EXPECT_EQ(Printable(Line(0, 0, ListingStyle())), Printable(latin1));
  // The same bytes said to be UTF-8: malformed ones and C1 controls as "?"
  // too, well-formed text kept.
  area_.messages[0].charset = Charset("\x01" "CHRS: UTF-8 4");
  std::snprintf(area_.messages[0].subject, sizeof area_.messages[0].subject,
                "\xc2\x9b" "1m \xe2\x82\xac \xed\xa0\x80 \x1b]8;;x\x1b\\");
  EXPECT_EQ(Printable(Line(0, 0, ListingStyle())),
            Printable(" 1  2026-12-25 06:22  Evil?[2J?5m  ?1m \xe2\x82\xac ??? ?]8;;x?\\\n"));
  // In CP866 the byte 0x9B is a letter, not a CSI.
  area_.messages[0].charset = Charset("\x01" "CHRS: CP866 2");
  std::snprintf(area_.messages[0].subject, sizeof area_.messages[0].subject, "\x9b\x1b[m");
  EXPECT_EQ(Printable(Line(0, 0, ListingStyle())), Printable(" 1  2026-12-25 06:22  Evil?[2J\xd0\xab" "5m  \xd0\xab?[m\n"));
}

TEST_F(ThreadListingTest, ALineIsCutToTheWidthAndColoursEnd) {
  ListingStyle style;
  style.colour = true;
  style.columns = 30;
  EXPECT_EQ(Printable(Line(0, 0, style)),
            Printable(" \x1b[33m" "1\x1b[0m  2026-12-25 06:22  \x1b[1mPekka Vi\x1b[0m\n"));
  style.columns = 12;
  EXPECT_EQ(Printable(Line(0, 0, style)), Printable(" \x1b[33m" "1\x1b[0m  2026-12-\n"));
  style.colour = false;
  style.columns = 200;
  EXPECT_EQ(Line(0, 0, style), " 1  2026-12-25 06:22  Pekka Virtanen  Winter in Lapland\n");
}

TEST(ThreadListingKeyTest, KeysAsTheLinkersCompareThem) {
  char out[64];
  FormatLinkKey(Key("2:5030/115.7", 0x0000beef), out, sizeof out);
  EXPECT_STREQ(out, "2:5030/115.7 0000beef");
  FormatLinkKey(Key("", 0), out, sizeof out);
  EXPECT_STREQ(out, "-");
  FormatLinkKey(Key("", 7), out, sizeof out);  // a serial without an address
  EXPECT_STREQ(out, " 00000007");
  LinkKey full = Key("", 1);
  std::memset(full.id_text, 'x', sizeof full.id_text);  // no terminator inside the key
  FormatLinkKey(full, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(kLinkKeyTextSize, 'x') + " 00000001");
}

}  // namespace
