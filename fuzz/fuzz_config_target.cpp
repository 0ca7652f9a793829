// The token reader and ReadConfig on arbitrary configuration text, with
// Include lines that name the file itself or the other files of the input.
//
// Input: byte 0 holds run options (bit 0: -$; bits 1-3: -t override, 0 to 4
// modulo 5; bit 4: narrow the table by the area list b.cfg afterwards); the
// rest is split at the line "--next file--" into the files a.cfg, b.cfg,
// c.cfg and d.cfg of the scratch folder, which is the working directory.
// a.cfg is the configuration. Inputs holding "/" or "\" are skipped, so that
// a LogFile or Include line can only name files of the scratch folder, and
// inputs with more than 12 Include words, whose repeated includes could
// multiply the reading beyond the time limit.
//
// Checks, besides the sanitizers:
//   - token reader, at token sizes chosen from the input: each token is
//     shorter than its size and holds no blank, tab or line end; the tokens
//     together are the file without its blanks, tabs and line ends; the
//     reader reports one line end per carriage return or line feed and ends
//     finished, with no read error;
//   - ReadConfig: opens the file; every area has a tag of at most 99 and a
//     path of at most 259 characters (a token that begins with a zero byte
//     is an empty text), a link type from 0 to 4, room for an
//     extension behind its path, and link type 0 only while DefaultLinkType
//     is not 0; LogFile stays within its size; an area selection leaves the
//     table in ascending tag order.
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "log/run_options.h"
#include "config/area_selection.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "config/token_reader.h"
#include "log/log.h"
#include "fuzz_support.h"

namespace {

const char kSeparator[] = "\n--next file--\n";
const char* const kFileNames[] = {"a.cfg", "b.cfg", "c.cfg", "d.cfg"};

bool IsSeparator(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void CheckTokens(const std::string& text, uint32_t seed) {
  TokenReader reader;
  FUZZ_CHECK(reader.OpenWithRetry(kFileNames[0], FileAccess::kRead, true));
  std::string joined;
  size_t line_ends = 0;
  char token[1024];
  for (int calls = 0;; ++calls) {
    FUZZ_CHECK(calls <= static_cast<int>(2 * text.size() + 2));
    seed = seed * 1103515245u + 12345u;
    // Sizes from 2 (one character) to 600; the program's are 100, 260, 512.
    const int size = 2 + static_cast<int>((seed >> 16) % 599);
    std::memset(token, 0x7F, sizeof token);
    if (reader.ReadToken(token, static_cast<size_t>(size))) {
      // The token may hold zero bytes; its terminator is the last zero
      // byte, since nothing behind it is written.
      const void* last_zero = memrchr(token, 0, static_cast<size_t>(size));
      FUZZ_CHECK(last_zero != nullptr);
      const size_t n = static_cast<size_t>(static_cast<const char*>(last_zero) - token);
      FUZZ_CHECK(n < static_cast<size_t>(size));
      for (size_t i = 0; i < n; ++i) FUZZ_CHECK(!IsSeparator(static_cast<uint8_t>(token[i])));
      joined.append(token, n);
      continue;
    }
    FUZZ_CHECK(token[0] == 0x7F);  // untouched when there is no token
    if (reader.finished()) break;
    ++line_ends;
  }
  FUZZ_CHECK(reader.status() == kTokenEndOfFile);
  char after[8];
  FUZZ_CHECK(!reader.ReadToken(after, sizeof after));

  std::string expected;
  size_t expected_line_ends = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n') ++expected_line_ends;
    if (!IsSeparator(c)) expected.push_back(static_cast<char>(c));
  }
  FUZZ_CHECK(line_ends == expected_line_ends);
  FUZZ_CHECK(joined == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(FuzzScratchDir().c_str()) != 0) return 0;
  BuildTokenTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  if (input_size < 1) return 0;
  if (std::memchr(input, '/', input_size) != nullptr || std::memchr(input, '\\', input_size) != nullptr) return 0;
  // Files may include each other repeatedly, which multiplies the reading
  // (a file with n Include lines of one with n Include lines ...). That is
  // the format's, not a fault: keep the number of Include words small.
  int includes = 0;
  for (size_t i = 0; i + 7 <= input_size; ++i) {
    if (strncasecmp(reinterpret_cast<const char*>(input + i), "include", 7) == 0) ++includes;
  }
  if (includes > 12) return 0;
  const uint8_t options = input[0];
  std::string rest(reinterpret_cast<const char*>(input + 1), input_size - 1);

  std::vector<std::string> files;
  for (size_t k = 0; k < 4; ++k) {
    size_t cut = k < 3 ? rest.find(kSeparator) : std::string::npos;
    if (cut == std::string::npos) {
      files.push_back(rest);
      break;
    }
    files.push_back(rest.substr(0, cut));
    rest.erase(0, cut + sizeof kSeparator - 1);
  }
  ClearFuzzScratchDir();
  for (size_t k = 0; k < files.size(); ++k) {
    WriteFuzzFile(FuzzScratchDir() + "/" + kFileNames[k], files[k].data(), files[k].size());
  }

  ResetProgramState();
  ResetConfigState();
  CheckTokens(files[0], static_cast<uint32_t>(input_size) * 2654435761u ^ options);

  gRunOptions.dollarOnly = (options & 1) != 0;
  gRunOptions.linkTypeOverride = (options >> 1 & 7) % 5;
  if (gRunOptions.linkTypeOverride != 0) DefaultLinkType = gRunOptions.linkTypeOverride;
  FUZZ_CHECK(ReadConfig(kFileNames[0]));

  FUZZ_CHECK(strnlen(LogFile, sizeof LogFile) < sizeof LogFile);
  if (gRunOptions.linkTypeOverride != 0) FUZZ_CHECK(DefaultLinkType == gRunOptions.linkTypeOverride);
  if ((options & 0x10) != 0) AreaSelection(files.size() > 1 ? kFileNames[1] : "AREA");
  for (size_t i = 0; i < gAreaTable.count; ++i) {
    AreaEntry* entry = gAreaTable.entries[i];
    const size_t tag_length = strnlen(AreaEntryTag(entry), kAreaTagMax + 1);
    FUZZ_CHECK(tag_length <= kAreaTagMax);
    char* path = AreaEntryPath(entry);
    const size_t path_length = strnlen(path, kAreaPathMax + 1);
    FUZZ_CHECK(path_length <= kAreaPathMax);
    const int32_t type = AreaEntryLinkType(entry);
    FUZZ_CHECK(type >= kLinkNone && type <= kLinkSubj);
    if (type == kLinkNone) FUZZ_CHECK(DefaultLinkType != kLinkNone);
    std::memcpy(path + path_length, ".SQD", 5);  // the room behind the path
    if ((options & 0x10) != 0 && i > 0) {
      FUZZ_CHECK(CompareAreaNames(AreaEntryTag(gAreaTable.entries[i - 1]), AreaEntryTag(entry)) <= 0);
    }
  }
  ResetConfigState();
  return 0;
}
