// Decoding with the C library's iconv, and writing UTF-8 in the charset of
// a terminal whose locale is not UTF-8.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// "Privet" in UTF-8, CP866 and KOI8-R.
const char kPrivetUtf8[] = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
const char kPrivetCp866[] = "\x8f\xe0\xa8\xa2\xa5\xe2";
const char kPrivetKoi8[] = "\xf0\xd2\xc9\xd7\xc5\xd4";

std::string Decode(const char* charset, const std::string& text, size_t size = 256) {
  char out[256];
  const size_t length = PlatformDecodeToUtf8(charset, 0, text.data(), text.size(), out, size);
  EXPECT_EQ(length, std::string(out).size());
  return out;
}

std::string Written(const std::string& utf8) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_TRUE(PlatformWriteText(file, utf8.data(), utf8.size()));
  std::rewind(file);
  std::string out;
  for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
  std::fclose(file);
  return out;
}

TEST(PlatformTextTest, DecodesTheCharsetsOfMessages) {
  EXPECT_EQ(Decode("CP866", kPrivetCp866), kPrivetUtf8);
  EXPECT_EQ(Decode("KOI8-R", kPrivetKoi8), kPrivetUtf8);
  EXPECT_EQ(Decode("ISO-8859-1", "J\xe4rvi"), "J\xc3\xa4rvi");
  // Malformed UTF-8: one "?" for each byte that is no character.
  EXPECT_EQ(Decode("UTF-8", "a\xff" "b\xe2\x82"), "a?b??");
  // A charset the library lacks: its ASCII bytes only.
  EXPECT_EQ(Decode("NO-SUCH-CHARSET", "ab\xe0"), "ab?");
  // What does not fit is left off at a character's end.
  EXPECT_EQ(Decode("CP866", kPrivetCp866, 6), std::string(kPrivetUtf8, 4));
  PlatformReleaseText();
}

TEST(PlatformTextTest, WritesInTheCharsetOfTheTerminal) {
  PlatformSetTextOutputCharset("UTF-8");
  EXPECT_EQ(Written(std::string("x ") + kPrivetUtf8), std::string("x ") + kPrivetUtf8);
  PlatformSetTextOutputCharset("KOI8-R");
  EXPECT_EQ(Written(std::string("x ") + kPrivetUtf8 + "\n"), std::string("x ") + kPrivetKoi8 + "\n");
  // A character KOI8-R lacks becomes "?" (or its transliteration).
  const std::string written = Written("\xe4\xb8\xad.");
  EXPECT_EQ(written, "?.");
  PlatformSetTextOutputCharset("UTF-8");
  PlatformReleaseText();
}

}  // namespace
