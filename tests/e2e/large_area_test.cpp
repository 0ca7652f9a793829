// Areas whose data file is larger than a process can map: the data file is
// mapped whole, so a 32-bit program (2 GB of address space) cannot map a
// file that does not fit into the room left there. The mapping's failure
// is reported ("! Error reading file %s", nothing written) and the run
// goes on with the next area. The large files are sparse: only their first
// bytes, the base itself, take room on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/base_e2e_util.h"
#include "support/system.h"

namespace base_e2e {
namespace {

constexpr uint64_t kLargeSize = 1400ull << 20;  // 1.4 GB, as a busy echo area reaches in years

// The first length bytes of a file.
std::string FirstBytes(const std::string& path, size_t length) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(length, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class LargeAreaTest : public AreaRunTest {
 protected:
  // A linkable base in a data file of size bytes, and a small area behind
  // it in the configuration.
  void WriteAreas(uint64_t size) {
    const BuiltBase big = Write("big", TwoMessageThread());
    ASSERT_TRUE(SetFileLength(Stem("big") + ".SQD", size));
    base_bytes_ = big.sqd.size();
    Write("next", TwoMessageThread());
    Configure({{"BIG", "big"}, {"NEXT", "next"}});
    before_ = FirstBytes(Stem("big") + ".SQD", base_bytes_);
  }

  // The data file of BIG still holds the unlinked base, at its full size.
  void ExpectBigUnchanged() {
    EXPECT_TRUE(FirstBytes(Stem("big") + ".SQD", base_bytes_) == before_) << "the area was written";
    std::ifstream in(Stem("big") + ".SQD", std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<uint64_t>(in.tellg()), kLargeSize);
  }

  size_t base_bytes_ = 0;
  std::string before_;
};

TEST_F(LargeAreaTest, ADataFileOf14GbIsMappedWholeByA64BitProgram) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit program may not find 1.4 GB of address space in one piece";
  WriteAreas(kLargeSize);
  const ProgramResult r = Run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Linking BIG: 2 of 2\nLinking NEXT: 2 of 2\n"), std::string::npos) << r.output;
}

#if !defined(_WIN32)
// The 32-bit program's case, on any POSIX build: with the address space
// limited to 256 MB the data file cannot be mapped, as a 32-bit process
// cannot map one larger than its free address space.
TEST_F(LargeAreaTest, ADataFileLargerThanTheAddressSpaceIsReportedAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run in a limited address space";
#endif
  WriteAreas(kLargeSize);
  ProgramOptions options;
  options.working_dir = dir_.path();
  options.merge_stderr = true;
  // ulimit -v counts KiB.
  const ProgramResult r = RunProgram(
      "/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" \"$@\"", TERVOLAN_BINARY, dir_.File("tervolan.cfg")},
      options);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("Linking BIG\n! Error reading file " + Stem("big") + ".SQD\nLinking NEXT: 2 of 2\n"),
            std::string::npos)
      << r.output;
  ExpectBigUnchanged();
}
#endif

// A 32-bit Windows program has 2 GB of address space: a 2.5 GB data file
// never fits.
TEST_F(LargeAreaTest, ADataFileOf25GbIsReportedByA32BitProgram) {
  if (sizeof(void*) >= 8) GTEST_SKIP() << "a 64-bit program maps it";
  constexpr uint64_t kTooLarge = 2560ull << 20;
  WriteAreas(kTooLarge);
  const ProgramResult r = Run();
  EXPECT_EQ(r.exit_code, 5) << r.output;
  EXPECT_NE(r.output.find("Linking BIG\r! Error reading file " + Stem("big") + ".SQD\nLinking NEXT: 2 of 2\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace base_e2e
