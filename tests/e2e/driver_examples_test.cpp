// The shipped example configuration and bases work as the demo shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "e2e/driver_support.h"
#include "support/system.h"

namespace {

// Copies the example folder into a scratch folder, so linking never touches the source tree, then
// runs the program there three times in an order that matters: script, link, quiet relink.
TEST(DriverExamples, SampleConfigurationLinksTheExampleBases) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string examples = std::string(TERVOLAN_SOURCE_DIR) + "/examples";
  std::error_code error;
  std::filesystem::copy(examples, dir.path(), std::filesystem::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();

  // echo is a program on POSIX, a command of cmd.exe on Windows.
  std::vector<std::string> args = {"tervolan.cfg", "-!"};
  // These go in before echo, so that cmd receives echo and its arguments as the command to run.
  if (kWindowsBuild) args.insert(args.end(), {"cmd", "/c"});
  args.insert(args.end(), {"echo", "%a", "%s"});
  ProgramResult r = e2e::RunTervolan(dir, args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, std::string(e2e::kBanner) +
                          "Running script\nFIDO.GENERAL bases/general\nSYSOP.TALK bases/sysop\n"
                          "LOCAL.CHAT bases/chat\n");

  // The script run left the bases unlinked, so this run still finds links to write and exits with
  // 1.
  r = e2e::RunTervolan(dir, {"tervolan.cfg"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, std::string(e2e::kBanner) +
                          "Linking areas\nLinking FIDO.GENERAL: 7 of 8\nLinking SYSOP.TALK: 7 of 7\n"
                          "Linking LOCAL.CHAT: 6 of 6\n");
  // Nothing is left to relink, hence 0.
  r = e2e::RunTervolan(dir, {"tervolan.cfg", "-q"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "");

  // Entry 0 is the empty line that starts a run, so Begin is at 1; the size check guards that
  // index.
  std::vector<std::string> log = e2e::LogLines(dir.File("tervolan.log"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "Begin, Tervolan v2.0");
  EXPECT_EQ(log.back(), "End, Tervolan v2.0");
}

}  // namespace
