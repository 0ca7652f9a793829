#include "base/base_files.h"

#include <cstring>

#include "platform/file.h"

namespace {

void WriteExtension(char* at, const char* extension, ExtensionCase spelling) {
  for (size_t i = 0; i < kBaseExtensionLength; ++i) {
    char c = extension[i];
    if (spelling == ExtensionCase::kLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    at[i] = c;
  }
  at[kBaseExtensionLength] = '\0';
}

}  // namespace

bool ResolveBaseFile(char* path, size_t stem_length, const char* extension, ExtensionCase preferred,
                     ExtensionCase* found) {
  const ExtensionCase other = preferred == ExtensionCase::kUpper ? ExtensionCase::kLower : ExtensionCase::kUpper;
  char* at = path + stem_length;
  const ExtensionCase order[2] = {preferred, other};
  // Where letter case does not tell names apart, the first spelling finds
  // the file whatever its case: the other is not looked for.
  const int spellings = PlatformFileNamesCaseSensitive() ? 2 : 1;
  for (int i = 0; i < spellings; ++i) {
    const ExtensionCase spelling = order[i];
    WriteExtension(at, extension, spelling);
    if (PlatformPathExists(path)) {
      *found = spelling;
      return true;
    }
  }
  // Neither exists: the report names the upper-case spelling.
  WriteExtension(at, extension, ExtensionCase::kUpper);
  *found = ExtensionCase::kUpper;
  return false;
}
