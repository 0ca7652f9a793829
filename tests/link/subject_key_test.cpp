#include "link/subject_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/printable.h"

namespace {

enum class Folding { kBoth, kOff, kOn };

struct KeyCase {
  std::string subject;  // up to 72 bytes; shorter ones are padded with 0x00
  int32_t limit;
  Folding folding;
  std::string key;
};

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Runs the normaliser with the field in the last 72 bytes of its own heap
// block and the key in a block of exactly SubjectKeyLimit bytes, so that a
// read past the field or a write past the key's room is caught by the
// address sanitizer. The key block starts as garbage.
std::string KeyOf(const std::string& subject) {
  EXPECT_LE(subject.size(), static_cast<size_t>(kSubjectFieldSize));
  uint8_t* field = static_cast<uint8_t*>(std::malloc(kSubjectFieldSize));
  std::memset(field, 0, kSubjectFieldSize);
  std::memcpy(field, subject.data(), subject.size() < 72 ? subject.size() : 72);
  uint8_t* key = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(SubjectKeyLimit)));
  std::memset(key, 0xCC, static_cast<size_t>(SubjectKeyLimit));
  const int length = MakeSubjectKey(field, key);
  EXPECT_GE(length, 0);
  EXPECT_LE(length, SubjectKeyLimit);
  std::string out;
  if (length >= 0 && length <= SubjectKeyLimit) out.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
  std::free(key);
  std::free(field);
  return out;
}

void CheckCases(const KeyCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const KeyCase& c = cases[i];
    for (bool fold : {false, true}) {
      if (c.folding == Folding::kOff && fold) continue;
      if (c.folding == Folding::kOn && !fold) continue;
      InitSubjectKeys(c.limit, fold);
      SCOPED_TRACE("case " + std::to_string(i) + (fold ? " (-p)" : "") + " limit " +
                   std::to_string(c.limit) + ": " + Printable(c.subject));
      EXPECT_EQ(Printable(KeyOf(c.subject)), Printable(c.key));
    }
  }
}

class SubjectKeyTest : public ::testing::Test {
 protected:
  void TearDown() override { InitSubjectKeys(0, false); }
};

const std::string kFoldBytes = "\xA0\xA5\x8D\xAE\xE0\xE1\xE3\xE5";

TEST_F(SubjectKeyTest, PrefixesBlanksLimitsAndFolds) {
  const KeyCase cases[] = {
      {"Re: Re^2: hello   world", 15, Folding::kBoth, "hello world"},
      {"RE:hello", 15, Folding::kBoth, "hello"},
      {"rE: hello", 15, Folding::kBoth, "hello"},
      {"re:hello", 15, Folding::kBoth, "hello"},
      {"Re[3]: hello", 15, Folding::kBoth, "hello"},
      {"Re^9: hello", 15, Folding::kBoth, "hello"},
      {"Re[19]: hello", 15, Folding::kBoth, "hello"},
      {"Re^123:Re[45]:RE: hello", 15, Folding::kBoth, "hello"},
      {"  Re:  Re:   x", 15, Folding::kBoth, "x"},
      {"Re:Re[3]:x", 15, Folding::kBoth, "x"},
      {"Re[3] hello", 15, Folding::kBoth, "Re[3] hello"},
      {"Re^: hello", 15, Folding::kBoth, "Re^: hello"},
      {"Re[]: hello", 15, Folding::kBoth, "Re[]: hello"},
      {"Re[3]x", 15, Folding::kBoth, "Re[3]x"},
      {"Re :x", 15, Folding::kBoth, "Re :x"},
      {"Rex", 15, Folding::kBoth, "Rex"},
      {"Rx: Re: y", 15, Folding::kBoth, "Rx: Re: y"},
      {"hello Re: world", 15, Folding::kBoth, "hello Re: world"},
      {"Fwd: Re: x", 15, Folding::kBoth, "Fwd: Re: x"},
      {"Re: Fwd: Re: x", 15, Folding::kBoth, "Fwd: Re: x"},
      {"Re: ", 15, Folding::kBoth, ""},
      {"", 15, Folding::kBoth, ""},
      {"   ", 15, Folding::kBoth, ""},
      {std::string("Re\0: x", 6), 15, Folding::kBoth, "Re"},
      {std::string("Re^2\0x", 6), 15, Folding::kBoth, "Re^2"},
      {std::string("ab\0cd", 5), 15, Folding::kBoth, "ab"},
      {"abc  ", 15, Folding::kBoth, "abc"},
      {"Hello", 15, Folding::kBoth, "Hello"},
      {"hello", 15, Folding::kBoth, "hello"},
      {"a\x01\x7F\xFF" "b", 15, Folding::kBoth, "a\x01\x7F\xFF" "b"},
      {"abcdefghijklmnopqrstuvwxyz", 15, Folding::kBoth, "abcdefghijklmno"},
      {"abcd efgh", 5, Folding::kBoth, "abcd"},
      {"abc  defg", 5, Folding::kBoth, "abc d"},
      {"Re: abcdefg", 5, Folding::kBoth, "abcde"},
      {"a b", 2, Folding::kBoth, "a"},
      {"a b", 3, Folding::kBoth, "a b"},
      {"Re: x", 1, Folding::kBoth, "x"},
      {"xyz", 1, Folding::kBoth, "x"},
      {"abcdefghijklmnopqrstuvwxyz", 40, Folding::kBoth, "abcdefghijklmnopqrstuvwxyz"},
      {"Ha: hello", 15, Folding::kOff, "Ha: hello"},
      {"Ha: hello", 15, Folding::kOn, "hello"},
      {"H\xE0: hello", 15, Folding::kOff, "H\xE0: hello"},
      {"H\xE0: hello", 15, Folding::kOn, "hello"},
      {"H\xA0: hello", 15, Folding::kOff, "H\xA0: hello"},
      {"H\xA0: hello", 15, Folding::kOn, "Ha: hello"},
      {"R\xA5: hello", 15, Folding::kOff, "R\xA5: hello"},
      {"R\xA5: hello", 15, Folding::kOn, "Re: hello"},
      {"\x8D" "a: hello", 15, Folding::kBoth, "\x8D" "a: hello"},
      {"Re: " + kFoldBytes, 15, Folding::kOff, kFoldBytes},
      {"Re: " + kFoldBytes, 15, Folding::kOn, "\xA0" "eHopcyx"},
      {"\xE1\xA0\xE0 \xE1\xA0\xE0", 15, Folding::kOff, "\xE1\xA0\xE0 \xE1\xA0\xE0"},
      {"\xE1\xA0\xE0 \xE1\xA0\xE0", 15, Folding::kOn, "\xE1" "ap cap"},
      {"Ha: Re: x", 15, Folding::kOn, "x"},
      {"Re: Ha: x", 15, Folding::kOn, "x"},
      {"HA: x", 15, Folding::kOn, "HA: x"},
      {"Hi", 15, Folding::kOn, "Hi"},
      // The 72nd byte ends the field; an open candidate there is dropped.
      {Repeat("Re:", 23) + "Re^", 15, Folding::kBoth, ""},
      {Repeat("Re:", 22) + "Re[12]", 15, Folding::kBoth, ""},
      {Repeat(" ", 71) + "R", 15, Folding::kBoth, ""},
      {Repeat(" ", 71) + "H", 15, Folding::kOn, ""},
      {Repeat("Re:", 23) + "Re1", 15, Folding::kBoth, "Re1"},
      {"abc" + Repeat(" ", 69), 15, Folding::kBoth, "abc"},
      {Repeat("x", 72), 72, Folding::kBoth, Repeat("x", 72)},
      {Repeat("x", 71) + " ", 72, Folding::kBoth, Repeat("x", 71)},
      {Repeat("x", 70) + " y", 72, Folding::kBoth, Repeat("x", 70) + " y"},
      {Repeat("x", 72), 15, Folding::kBoth, Repeat("x", 15)},
      {Repeat("ab ", 24), 72, Folding::kBoth, Repeat("ab ", 23) + "ab"},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0]);
}

// A tab, line feed or carriage return outside a prefix is skipped in place:
// it writes nothing and the next byte is read in the state it was read in.
// Inside a prefix it fails the prefix like any other byte.
TEST_F(SubjectKeyTest, ControlBytesAreSkippedInPlace) {
  const KeyCase cases[] = {
      // In Start: leading controls vanish and a prefix may still follow.
      {"\tRe: x", 15, Folding::kBoth, "x"},
      {"\r\n \tx", 15, Folding::kBoth, "x"},
      {"Re:\tRe: x", 15, Folding::kBoth, "x"},
      {"Re:\r\nx", 15, Folding::kBoth, "x"},
      {"\tRe x", 15, Folding::kBoth, "Re x"},
      {"\t\t\t", 15, Folding::kBoth, ""},
      {"\t\xE1" "a", 15, Folding::kOn, "\xE1" "a"},  // still Start: no fold
      // In Text: no blank appears and no prefix is recognised behind it.
      {"a\tb", 15, Folding::kBoth, "ab"},
      {"a\tRe: x", 15, Folding::kBoth, "aRe: x"},
      {"a\r\n", 15, Folding::kBoth, "a"},
      {"a\t \tb", 15, Folding::kBoth, "a b"},
      {"x\t\xE1", 15, Folding::kOn, "xc"},  // still Text: folded
      // In AfterBlank: the pending blank stays pending.
      {"a \tb", 15, Folding::kBoth, "a b"},
      {"a \t\r\n  b", 15, Folding::kBoth, "a b"},
      {"a \t", 15, Folding::kBoth, "a"},
      {"abcd \te", 5, Folding::kBoth, "abcd"},
      {"abc \td", 5, Folding::kBoth, "abc d"},
      // Inside a prefix: the candidate fails and is read again as text.
      {"R\te: x", 15, Folding::kBoth, "Re: x"},
      {"Re\t: x", 15, Folding::kBoth, "Re: x"},
      {"Re^2\t: x", 15, Folding::kBoth, "Re^2: x"},
      {"Re[2]\n: x", 15, Folding::kBoth, "Re[2]: x"},
      {"H\ta: x", 15, Folding::kOn, "Ha: x"},
      // At the end of a field without 0x00.
      {Repeat("Re:", 23) + "\t\t\t", 15, Folding::kBoth, ""},
      {"ab" + Repeat("\t", 70), 15, Folding::kBoth, "ab"},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(SubjectKeyTest, LimitFollowsTheRequestedLength) {
  struct Case {
    int32_t requested;
    int32_t limit;
  };
  const Case cases[] = {
      {0, 15},  {-1, 15}, {-1000, 15}, {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},
      {6, 6},   {15, 15}, {16, 16},    {40, 40}, {71, 71}, {72, 72}, {73, 72}, {2147483647, 72},
  };
  for (const Case& c : cases) {
    InitSubjectKeys(c.requested, false);
    EXPECT_EQ(SubjectKeyLimit, c.limit) << "requested " << c.requested;
  }
}

// A second call rebuilds the table: the folds of an earlier -p run vanish.
TEST_F(SubjectKeyTest, InitAgainReplacesTheTable) {
  InitSubjectKeys(5, true);
  EXPECT_EQ(KeyOf("Ha: x\xE1"), "xc");
  InitSubjectKeys(0, false);
  EXPECT_EQ(SubjectKeyLimit, 15);
  EXPECT_EQ(Printable(KeyOf("Ha: x\xE1")), Printable("Ha: x\xE1"));
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(SubjectTable[kSsAfterH][byte], kScFailed) << byte;
    const uint8_t code = SubjectTable[kSsText][byte];
    EXPECT_FALSE(code >= kScFoldFirst && code <= kScFoldLast) << byte;
  }
}

// Every byte value in every position of a field without 0x00: the key stays
// within its room and the field is never read past its end (the sanitizer
// watches both blocks).
TEST_F(SubjectKeyTest, AnyFieldStaysWithinItsBytes) {
  const char* const tails[] = {"Re", "Re^1", "Re[1]", "R", "H", "a ", "a \t"};
  for (bool fold : {false, true}) {
    for (int32_t limit : {1, 2, 15, 72}) {
      InitSubjectKeys(limit, fold);
      for (int byte = 0; byte < 256; ++byte) {
        for (const char* tail : tails) {
          std::string field = Repeat(std::string(1, static_cast<char>(byte)), 72);
          field.replace(72 - std::strlen(tail), std::strlen(tail), tail);
          const std::string key = KeyOf(field);
          EXPECT_LE(key.size(), static_cast<size_t>(limit));
          if (!key.empty()) {
            EXPECT_NE(key.back(), ' ');
          }
        }
      }
    }
  }
}

}  // namespace
