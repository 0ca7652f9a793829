/*
 * Checks which spelling of an extension ResolveBaseFile settles on, using real files in a fresh
 * temporary folder for each case. The table is chosen at run time, by whether the platform tells
 * file names apart by letter case. Each case hands over a path buffer holding only the stem; the
 * call appends the extension, returns whether the file exists and reports the case it chose.
 */
#include "base/base_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/squish_writer.h"
#include "support/temp_dir.h"

namespace {

struct LookupCase {
  std::vector<std::string> existing;  // extensions of the files present
  const char* extension;
  // The spelling to try first. It does not decide the name of a missing file: the rows without
  // files expect upper case even where kLower is preferred.
  ExtensionCase preferred;
  const char* expect_name;  // extension written
  bool expect_exists;
  ExtensionCase expect_case;
};

TEST(ResolveBaseFileTest, PicksTheSpellingThatExists) {
  // Where letter case does not tell names apart (Windows), the preferred
  // spelling finds a file of any case and the other is never written.
  const LookupCase kCaseBlind[] = {
      {{".SQD"}, ".SQD", ExtensionCase::kUpper, ".SQD", true, ExtensionCase::kUpper},
      {{".sqd"}, ".SQD", ExtensionCase::kUpper, ".SQD", true, ExtensionCase::kUpper},
      {{}, ".SQD", ExtensionCase::kUpper, ".SQD", false, ExtensionCase::kUpper},
      {{".SQI"}, ".SQI", ExtensionCase::kLower, ".sqi", true, ExtensionCase::kLower},
      {{".sqi"}, ".SQI", ExtensionCase::kUpper, ".SQI", true, ExtensionCase::kUpper},
      {{}, ".SQI", ExtensionCase::kLower, ".SQI", false, ExtensionCase::kUpper},
      {{".Sqd"}, ".SQD", ExtensionCase::kUpper, ".SQD", true, ExtensionCase::kUpper},
  };
  const LookupCase kCaseSensitive[] = {
      {{".SQD"}, ".SQD", ExtensionCase::kUpper, ".SQD", true, ExtensionCase::kUpper},
      {{".sqd"}, ".SQD", ExtensionCase::kUpper, ".sqd", true, ExtensionCase::kLower},
      {{".SQD", ".sqd"}, ".SQD", ExtensionCase::kUpper, ".SQD", true, ExtensionCase::kUpper},
      {{}, ".SQD", ExtensionCase::kUpper, ".SQD", false, ExtensionCase::kUpper},
      // The index follows the data file's case first, then the other.
      {{".sqi", ".SQI"}, ".SQI", ExtensionCase::kLower, ".sqi", true, ExtensionCase::kLower},
      {{".SQI"}, ".SQI", ExtensionCase::kLower, ".SQI", true, ExtensionCase::kUpper},
      {{".sqi"}, ".SQI", ExtensionCase::kUpper, ".sqi", true, ExtensionCase::kLower},
      {{}, ".SQI", ExtensionCase::kLower, ".SQI", false, ExtensionCase::kUpper},
      // Mixed case is not looked for.
      {{".Sqd"}, ".SQD", ExtensionCase::kUpper, ".SQD", false, ExtensionCase::kUpper},
  };
  std::vector<LookupCase> cases(std::begin(kCaseSensitive), std::end(kCaseSensitive));
  if (!PlatformFileNamesCaseSensitive()) cases.assign(std::begin(kCaseBlind), std::end(kCaseBlind));
  for (const LookupCase& c : cases) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const std::string& ext : c.existing) ASSERT_TRUE(WriteFileBytes(dir.File("area" + ext), "x"));
    const std::string stem = dir.File("area");
    // Room for the stem, a four-character extension and the terminator. The 'Z' filling leaves the
    // last byte nonzero, so the call has to write the new terminator itself.
    std::vector<char> path(stem.size() + 5, 'Z');
    std::memcpy(path.data(), stem.c_str(), stem.size() + 1);
    // Starts as kLower, so that the kUpper expected for a missing file can only come from the
    // call.
    ExtensionCase found = ExtensionCase::kLower;
    const bool exists = ResolveBaseFile(path.data(), stem.size(), c.extension, c.preferred, &found);
    SCOPED_TRACE(std::string(c.extension) + " expect " + c.expect_name);
    EXPECT_EQ(stem + c.expect_name, std::string(path.data()));
    EXPECT_EQ(c.expect_exists, exists);
    EXPECT_EQ(c.expect_case, found);
  }
}

}  // namespace
