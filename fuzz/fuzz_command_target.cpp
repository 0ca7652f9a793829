// The area command's template on arbitrary command words and inserts.
//
// Input: up to four zero-separated texts: the command word, then the tag,
// the path and the short path to fill in. The word is converted in a block
// of exactly the size the counting pass gives, and filled likewise, so that
// the sanitizer sees a write past either.
//
// Checks, besides the sanitizers: the counting pass and the writing pass
// agree on the length; the filled word is the command word with every "%a",
// "%p" and "%s" replaced by the tag, the path and the short path and every
// other byte as it was (a "%" before anything else stays a "%").
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "command/command_template.h"
#include "fuzz_support.h"

namespace {

std::string Expected(const std::string& word, const std::string inserts[3]) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      const char* letters = "aps";
      const char* hit = std::strchr(letters, word[i + 1]);
      if (hit != nullptr && word[i + 1] != '\0') {
        out += inserts[hit - letters];
        ++i;
        continue;
      }
    }
    out.push_back(word[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < input_size; ++i) {
    if (input[i] == 0 && parts.size() < 4) {
      parts.emplace_back();
    } else if (input[i] != 0) {
      parts.back().push_back(static_cast<char>(input[i]));
    }
  }
  parts.resize(4);
  const std::string& word = parts[0];
  const std::string inserts[3] = {parts[1], parts[2], parts[3]};

  const size_t template_length = ConvertCommandWord(word.c_str(), nullptr);
  char* converted = new char[template_length + 1];
  FUZZ_CHECK(ConvertCommandWord(word.c_str(), converted) == template_length);
  FUZZ_CHECK(converted[template_length] == '\0');

  const char* fill[kCommandInserts] = {inserts[0].c_str(), inserts[1].c_str(), inserts[2].c_str()};
  const size_t filled_length = FillCommandWord(converted, fill, nullptr);
  char* filled = new char[filled_length + 1];
  FUZZ_CHECK(FillCommandWord(converted, fill, filled) == filled_length);
  FUZZ_CHECK(filled[filled_length] == '\0');
  FUZZ_CHECK(std::string(filled, filled_length) == Expected(word, inserts));

  delete[] filled;
  delete[] converted;
  return 0;
}
