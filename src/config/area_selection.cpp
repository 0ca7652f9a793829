#include "config/area_selection.h"

#include <algorithm>
#include <cstring>

#include "common/exit.h"
#include "common/memory.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "config/skipped_areas.h"
#include "config/token_reader.h"
#include "log/log.h"

namespace {

constexpr size_t kNameSize = 512;
constexpr size_t kFirstCapacity = 32;

[[noreturn]] void OutOfMemory() {
  LogMessage(1, "! Not enough memory");
  EndProgram(2);
}

// The names of the selection: owned copies, released with the list.
class NameList {
 public:
  NameList() = default;
  ~NameList() {
    for (size_t i = 0; i < count_; ++i) CheckedFree(names_[i]);
    CheckedFree(names_);
  }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  void Append(const char* name) {
    if (count_ == capacity_) {
      size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
      char** grown = static_cast<char**>(CheckedAlloc(capacity * sizeof(char*)));
      if (grown == nullptr) OutOfMemory();
      if (count_ != 0) std::memcpy(grown, names_, count_ * sizeof(char*));
      CheckedFree(names_);
      names_ = grown;
      capacity_ = capacity;
    }
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(CheckedAlloc(length + 1));
    if (copy == nullptr) OutOfMemory();
    std::memcpy(copy, name, length + 1);
    names_[count_++] = copy;
  }

  void Sort() {
    std::sort(names_, names_ + count_, [](const char* a, const char* b) { return CompareAreaNames(a, b) < 0; });
  }

  size_t count() const { return count_; }
  const char* at(size_t index) const { return names_[index]; }

 private:
  char** names_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Cursor of the merge of the sorted areas with the sorted names.
struct Merge {
  const NameList* names;
  size_t cursor;
};

// Called for the areas in ascending tag order; the cursor only moves on.
bool NotSelected(const AreaEntry* entry, void* context) {
  Merge& merge = *static_cast<Merge*>(context);
  const NameList& names = *merge.names;
  if (names.count() == 0) return true;
  const char* tag = AreaEntryTag(entry);
  while (merge.cursor + 1 < names.count() && CompareAreaNames(tag, names.at(merge.cursor)) > 0) ++merge.cursor;
  return CompareAreaNames(tag, names.at(merge.cursor)) != 0;
}

}  // namespace

bool AreaSelection(const char* list_path) {
  if (list_path == nullptr) list_path = "";
  NameList names;
  bool is_name = false;
  {
    TokenReader reader;
    if (reader.OpenWithRetry(list_path, FileAccess::kRead, false)) {
      char token[kNameSize];
      while (!reader.finished()) {
        if (!reader.ReadToken(token, sizeof token)) continue;
        names.Append(token);
        // Only the first token of a line names an area; a longer one counts
        // with its first kNameSize - 1 characters.
        while (reader.ReadToken(token, sizeof token)) {
        }
      }
    } else {
      // Not a file we can read: the value is the tag itself, and must never
      // be deleted as a file at the end of the run.
      names.Append(list_path);
      gRunOptions.deleteList = false;
      is_name = true;
    }
  }
  names.Sort();
  std::sort(gAreaTable.entries, gAreaTable.entries + gAreaTable.count,
            [](const AreaEntry* a, const AreaEntry* b) { return CompareAreaNames(AreaEntryTag(a), AreaEntryTag(b)) < 0; });
  Merge merge{&names, 0};
  AreaTableRemoveIf(NotSelected, &merge);
  // A mistyped list path, or a list the tosser never wrote, would otherwise
  // look exactly like a night without new mail.
  if (is_name && gAreaTable.count == 0) {
    SkippedKind kind;
    const char* skipped = FindSkippedArea(list_path, &kind);
    if (skipped != nullptr) {
      LogMessage(1, "! %s %s", skipped, SkippedAreaText(kind));
    } else {
      LogMessage(1, "! No list file or area named %s", list_path);
    }
    return false;
  }
  return true;
}
