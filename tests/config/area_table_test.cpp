/*
 * Checks the byte format of a single area record, the global table that keeps records in order,
 * and the comparison of area names. Records that stand alone are released with FreeAreaEntry,
 * while those passed to AreaTableAppend are not freed by the test. Since gAreaTable is shared by
 * the whole process, the fixture calls ResetConfigState before and after each test.
 */
#include "config/area_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_reader.h"

namespace {

class AreaTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConfigState(); }
  void TearDown() override { ResetConfigState(); }
};

TEST_F(AreaTableTest, RecordHasTheDocumentedLayout) {
  AreaEntry* entry = NewAreaEntry("ABC", "/x/y", kLinkSubj);
  ASSERT_NE(entry, nullptr);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(entry);
  // The path starts at offset 10: six leading bytes plus "ABC" and its zero. The 4 is kLinkSubj,
  // low byte first, so the comparison holds on little-endian machines.
  const unsigned char expected[] = {10, 0, 4, 0, 0, 0, 'A', 'B', 'C', 0, '/', 'x', '/', 'y', 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  EXPECT_STREQ(AreaEntryTag(entry), "ABC");
  EXPECT_EQ(AreaEntryLinkType(entry), kLinkSubj);
  // The four spare bytes take an extension in place (the sanitizer build
  // checks that the record really has room: 3 + 4 + 12 bytes).
  std::strcat(AreaEntryPath(entry), ".SQD");
  // The 12 above is the six leading bytes, two terminating zeros and four spare bytes.
  EXPECT_STREQ(AreaEntryPath(entry), "/x/y.SQD");
  FreeAreaEntry(entry);
}

TEST_F(AreaTableTest, LongestTextsFitAndLongerAreRefused) {
  std::string tag(kAreaTagMax, 't');
  std::string path(kAreaPathMax, 'p');
  AreaEntry* entry = NewAreaEntry(tag.c_str(), path.c_str(), kLinkNone);
  ASSERT_NE(entry, nullptr);
  // The path limit leaves the extension out: even the longest path has room for four more
  // characters.
  std::strcat(AreaEntryPath(entry), ".SQI");
  EXPECT_EQ(std::string(AreaEntryPath(entry)), path + ".SQI");
  EXPECT_EQ(std::string(AreaEntryTag(entry)), tag);
  FreeAreaEntry(entry);
  // Each call exceeds one limit only, so each is tested by itself. A refusal leaves nothing to
  // free.
  EXPECT_EQ(NewAreaEntry((tag + "t").c_str(), "p", kLinkNone), nullptr);
  EXPECT_EQ(NewAreaEntry("t", (path + "p").c_str(), kLinkNone), nullptr);
}

TEST_F(AreaTableTest, GrowsAndRemovesInOrder) {
  const int kCount = 100;  // several growths of the storage
  for (int i = 0; i < kCount; ++i) {
    AreaTableAppend(NewAreaEntry(std::to_string(i).c_str(), "p", i % 3 == 0 ? kLinkNone : kLinkFlat));
  }
  ASSERT_EQ(gAreaTable.count, static_cast<size_t>(kCount));
  AreaTableRemoveAt(0);
  EXPECT_STREQ(AreaEntryTag(gAreaTable.entries[0]), "1");
  // Multiples of three from 0 to 99 make 34 entries of kLinkNone. Entry 0 is already gone, so this
  // removes 33 and 66 remain.
  AreaTableRemoveIf([](const AreaEntry* e, void*) { return AreaEntryLinkType(e) == kLinkNone; }, nullptr);
  std::string tags;
  for (size_t i = 0; i < gAreaTable.count; ++i) tags += std::string(AreaEntryTag(gAreaTable.entries[i])) + " ";
  EXPECT_EQ(tags.substr(0, 12), "1 2 4 5 7 8 ");
  EXPECT_EQ(gAreaTable.count, static_cast<size_t>(kCount - 34));
}

TEST(CompareAreaNames, FoldsOnlyAtoZ) {
  // "[" sorts before "A" because letters fold to lower case: 0x5B is below 0x61, though above
  // 0x41. Bytes from 0x80 up compare as unsigned and are not folded.
  const struct {
    const char* a;
    const char* b;
    int sign;
  } kCases[] = {
      {"abc", "ABC", 0},   {"MixED", "mixed", 0}, {"a", "b", -1},      {"ab", "abc", -1},
      {"", "", 0},         {"[", "A", -1},        {"[", "a", -1},      {"_", "Z", -1},
      {"\xe9", "\xc9", 1}, {"\x80", "z", 1},      {"Z", "y", 1},
  };
  for (const auto& c : kCases) {
    int got = CompareAreaNames(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapped arguments must give the opposite sign, which any sorted order relies on.
    int back = CompareAreaNames(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

}  // namespace
