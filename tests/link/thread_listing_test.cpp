#include "link/thread_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

  std::string Line(uint32_t message, uint32_t depth, const ListingStyle& style) {
    const ListingLayout layout = MeasureListing(area_, style);
    char out[kListingLineSize];
    const size_t length = FormatThreadLine(area_, ThreadLine{message, depth, depth == 0}, layout, style, out);
    EXPECT_EQ(length, std::strlen(out));
    return out;
  }

  ThreadArea area_;
};

TEST_F(ThreadListingTest, ColumnsIndentationAndMissingParts) {
  const ListingStyle plain;
  struct LineCase {
    uint32_t message;
    uint32_t depth;
    std::string line;
  };
  const LineCase kCases[] = {
      {0, 0, " 1  2026-12-25 06:22  Pekka Virtanen  Winter in Lapland\n"},
      {1, 2, "12  1999-01-02 23:05  Anna                Re: Winter in Lapland\n"},
      // No date, no subject: a dash, and no blanks at the end.
      {2, 0, " 3  -                 Olga\n"},
      // Deeper than the indentation goes: the depth in brackets.
      {1, 40, "12  1999-01-02 23:05  Anna            " + std::string(2 * kListingMaxIndentLevels, ' ') +
                  "[40] Re: Winter in Lapland\n"},
  };
  for (const LineCase& c : kCases) {
    EXPECT_EQ(Line(c.message, c.depth, plain), c.line) << c.message << " at depth " << c.depth;
  }
}

TEST_F(ThreadListingTest, KeysStandBetweenTheDateAndTheName) {
  ListingStyle style;
  style.keys = true;
  EXPECT_EQ(Line(0, 0, style),
            " 1  2026-12-25 06:22  2:5030/115 6b2e0b8e   -                    Pekka Virtanen  Winter in Lapland\n");
  EXPECT_EQ(Line(1, 1, style),
            "12  1999-01-02 23:05  2:5020/1042 6b2e0b90  2:5030/115 6b2e0b8e  Anna              Re: Winter in Lapland\n");
}

TEST_F(ThreadListingTest, TextFromTheBaseCannotReachTheTerminalAsControls) {
  std::snprintf(area_.messages[0].from, sizeof area_.messages[0].from, "Evil\x1b[2J");
  std::snprintf(area_.messages[0].subject, sizeof area_.messages[0].subject,
                "A\tb\x7f" "c \xc3\xa4 \x82\x83 \xc2\x9b" "1 \xe2\x82\xac \xed\xa0\x80");
  ListingStyle pipe;  // bytes above 0x7F pass as stored, for iconv and the like
  EXPECT_EQ(Printable(Line(0, 0, pipe)),
            Printable(" 1  2026-12-25 06:22  Evil?[2J  A?b?c \xc3\xa4 \x82\x83 \xc2\x9b" "1 \xe2\x82\xac \xed\xa0\x80\n"));
  ListingStyle terminal;  // on a terminal, only well-formed UTF-8 text; no C1 controls
  terminal.terminal_text = true;
  EXPECT_EQ(Printable(Line(0, 0, terminal)),
            Printable(" 1  2026-12-25 06:22  Evil?[2J  A?b?c \xc3\xa4 ?? ??1 \xe2\x82\xac ???\n"));
}

TEST_F(ThreadListingTest, ATerminalLineIsCutToItsWidthAndColoursEnd) {
  ListingStyle style;
  style.terminal_text = true;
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
