#include "config/token_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "config/scratch_folder.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace {

// Reads every token of a file with one size and writes what came back:
// "[tok]" for a token, "|" for a line end, "$" once the reader is finished.
std::string Tokens(TokenReader& reader, size_t size) {
  std::string out;
  char token[8192];
  for (int guard = 0; guard < 100000 && !reader.finished(); ++guard) {
    if (reader.ReadToken(token, size)) {
      out += "[" + std::string(token) + "]";
    } else if (!reader.finished()) {
      out += "|";
    }
  }
  if (reader.finished()) out += "$";
  return out;
}

class TokenReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTokenTable(); }

  std::string TokensOf(const std::string& bytes, size_t size = 512) {
    TokenReader reader;
    EXPECT_TRUE(reader.OpenWithRetry(folder_.Write("in.txt", bytes).c_str(), FileAccess::kRead, true));
    return Tokens(reader, size);
  }

  ScratchFolder folder_;
};

struct Case {
  const char* name;
  std::string input;
  size_t size;
  std::string expected;
};

TEST_F(TokenReaderTest, SplitsLinesIntoTokens) {
  const std::string x99(99, 'x');
  const std::string blanks4093(4093, ' ');
  const Case kCases[] = {
      {"empty file", "", 512, "$"},
      {"last line without line end", "abc def", 512, "[abc][def]$"},
      {"blanks, tabs, CR LF", " \tabc\tdef  \r\n", 512, "[abc][def]||$"},
      {"bare LF lines", "a\nb\n", 512, "[a]|[b]|$"},
      {"empty lines", "\n\r\n\n", 512, "||||$"},
      {"bare CR ends a line", "a\rb", 512, "[a]|[b]$"},
      {"quotes and semicolons are plain", "\"a b\";c ;", 512, "[\"a][b\";c][;]$"},
      {"high bytes are plain", "\xe9t\xe9\xff \x80", 512, "[\xe9t\xe9\xff][\x80]$"},
      {"size - 1 characters fit", x99 + "\n", 100, "[" + x99 + "]|$"},
      {"a longer run comes in pieces", x99 + "yz", 100, "[" + x99 + "][yz]$"},
      {"pieces of size 4", "abcdefghij k", 4, "[abc][def][ghi][j][k]$"},
      {"token across the block boundary", std::string(4094, ' ') + "abcdef\n", 512, "[abcdef]|$"},
      {"CR LF across the block boundary", std::string(4095, ' ') + "\r\nz", 512, "||[z]$"},
      // The fourth character is the first byte of the second block: it must
      // be read again after the block was replaced.
      {"full token at the block boundary", blanks4093 + "abcdef", 4, "[abc][def]$"},
      {"token ends the block exactly", blanks4093 + "abc" + " d", 512, "[abc][d]$"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TokensOf(c.input, c.size), c.expected) << c.name;
  }
}

TEST_F(TokenReaderTest, FalseLeavesDestinationUntouched) {
  TokenReader reader;
  ASSERT_TRUE(reader.OpenWithRetry(folder_.Write("in.txt", "\nab").c_str(), FileAccess::kRead, true));
  char token[16] = "keep";
  EXPECT_FALSE(reader.ReadToken(token, sizeof token));
  EXPECT_STREQ(token, "keep");
  EXPECT_TRUE(reader.ReadToken(token, sizeof token));
  EXPECT_STREQ(token, "ab");
  EXPECT_FALSE(reader.ReadToken(token, sizeof token));
  EXPECT_STREQ(token, "ab");
  EXPECT_EQ(reader.status(), kTokenEndOfFile);
}

TEST_F(TokenReaderTest, FinishedReaderReadsNothingMore) {
  std::string path = folder_.Write("in.txt", "a");
  TokenReader reader;
  ASSERT_TRUE(reader.OpenWithRetry(path.c_str(), FileAccess::kRead, true));
  EXPECT_EQ(Tokens(reader, 512), "[a]$");
  // Bytes that arrive after the end was seen are not taken. (On Windows
  // nobody else may write a file that the reader holds open.)
  if (!kWindowsBuild) {
    ASSERT_TRUE(AppendFileBytes(path, "b\n"));
  }
  char token[16];
  EXPECT_FALSE(reader.ReadToken(token, sizeof token));
  EXPECT_TRUE(reader.finished());
}

// Swaps the reader's handle for one whose reads fail, to reach ReadError.
class FailingReader : public TokenReader {
 public:
  void BreakReads(NativeHandle broken) {
    Close();
    handle_ = broken;
  }
};

TEST_F(TokenReaderTest, ReadErrorEndsLikeEndOfFileAndKeepsTheToken) {
  FailingReader reader;
  ASSERT_TRUE(reader.OpenWithRetry(folder_.Write("in.txt", "one tw").c_str(), FileAccess::kRead, true));
  char token[16];
  ASSERT_TRUE(reader.ReadToken(token, sizeof token));
  EXPECT_STREQ(token, "one");
  // A handle whose reads fail when the next block is wanted, in the middle
  // of "tw"; the reader closes it.
  const intptr_t broken = OpenHandleWhoseReadsFail(folder_.path());
  ASSERT_NE(broken, -1);
  reader.BreakReads(static_cast<NativeHandle>(broken));
  ASSERT_TRUE(reader.ReadToken(token, sizeof token));
  EXPECT_STREQ(token, "tw");
  EXPECT_EQ(reader.status(), kTokenReadError);
  EXPECT_TRUE(reader.finished());
  EXPECT_FALSE(reader.ReadToken(token, sizeof token));
}

}  // namespace
