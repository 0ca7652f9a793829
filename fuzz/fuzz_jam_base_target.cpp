// Reads an arbitrary Jam header file and index the way the Jam linkers do
// (the linker head, then each live message's header and subfields) and
// checks the outcome against a reading of its own, made from the format:
//   - the head fails exactly when the base is damaged: a base header that
//     is too short or has no signature; an index whose size is no multiple
//     of 8, or a message number (BaseMsgNum + record) outside
//     1..0xFFFFFFFE; two records that lead to one header; a header an index
//     record leads to that lies in the base header or past the end, or has
//     no signature or another revision than 1; a live header (Attribute
//     without the deleted bit) whose MessageNumber is not its record's
//     number, whose subfields run past the file or whose text runs past the
//     text file; two live headers that overlap;
//   - otherwise the live messages are those records, ascending by header
//     offset, and reading each one's subfields fails exactly when one of
//     them runs past its region; the MSGID, REPLY and subject found are the
//     first subfields 4, 5 and 6, and MSGID and REPLY, where absent, the
//     first kludge subfield (2000) that begins "MSGID: " or "REPLY: ";
//   - nothing in the header file changes.
//
// Input: bytes 0-1 (little-endian) the index length n, bytes 2-5 the text
// file's size, then n bytes of index file, then the header file, which is
// read in a heap block of exactly its size so that the sanitizer sees any
// access past its end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/jam_base.h"
#include "base/scratch.h"
#include "fuzz_jam_format.h"
#include "fuzz_support.h"

namespace {

void CheckField(const uint8_t* data, uint32_t length, bool expected_present, const std::string& expected) {
  FUZZ_CHECK((data != nullptr) == expected_present);
  if (data == nullptr) return;
  FUZZ_CHECK(length == expected.size());
  FUZZ_CHECK(length == 0 || std::memcmp(data, expected.data(), length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ResetProgramState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  if (input_size < 6) return 0;
  const uint64_t text_size = Load32LE(input + 2);
  const FuzzBaseInput split = SplitFuzzBaseInput(input, input_size, 6, 0);
  const uint8_t* index = split.index;
  const size_t index_size = split.index_size;
  const uint8_t* original = split.base;
  const size_t size = split.base_size;

  ResetProgramState();
  const std::string index_path = FuzzScratchDir() + "/AREA.JDX";
  WriteFuzzFile(index_path, index, index_size);
  uint8_t* data = new uint8_t[size > 0 ? size : 1];
  if (size > 0) std::memcpy(data, original, size);

  const JamFormatReading expected = ReadJamAsFormat(original, size, index, index_size, text_size);

  LinkRun run;
  run.area_tag = "FUZZ.JAM";
  run.view.data = data;
  run.view.length = size;
  FileHandle index_file;
  int32_t changed = -1, total = -1;
  uint8_t* work = nullptr;
  const HeadResult head = BeginJamRun(&run, index_path.c_str(), &index_file, text_size, 24, &changed, &total, &work);
  index_file.Close();
  FUZZ_CHECK(changed == 0);
  FUZZ_CHECK((head == HeadResult::kFailed) == expected.damaged);
  if (head != HeadResult::kFailed) {
    FUZZ_CHECK((head == HeadResult::kEmpty) == expected.empty);
    FUZZ_CHECK(total == static_cast<int32_t>(expected.live.size()));
  }
  if (head == HeadResult::kReady) {
    const uint64_t* messages = reinterpret_cast<const uint64_t*>(work);
    FUZZ_CHECK(std::equal(expected.live.begin(), expected.live.end(), messages));
    for (int32_t i = 0; i < total; ++i) {
      const uint8_t* header = LocateJamHeader(&run, messages[i]);
      FUZZ_CHECK(header != nullptr);
      const JamFormatFields want = ReadJamFieldsAsFormat(original + JamHeaderOffsetOf(messages[i]));
      JamLinkFields got;
      const bool read = ReadJamLinkFields(&run, header, &got);
      FUZZ_CHECK(read == !want.broken);
      if (!read) continue;
      CheckField(got.msgid, got.msgid_length, want.has_msgid, want.msgid);
      CheckField(got.reply, got.reply_length, want.has_reply, want.reply);
      CheckField(got.subject, got.subject_length, want.has_subject, want.subject);
    }
  }
  ReleaseScratch();
  FUZZ_CHECK(size == 0 || std::memcmp(data, original, size) == 0);
  delete[] data;
  return 0;
}
