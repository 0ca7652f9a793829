#include "config/config_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "common/exit.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "config/skipped_areas.h"
#include "config/token_reader.h"
#include "log/log.h"
#include "platform/file.h"

namespace {

// Token sizes given to the reader: tag, path and everything else.
constexpr size_t kTagSize = kAreaTagMax + 1;
constexpr size_t kPathSize = kAreaPathMax + 1;
constexpr size_t kValueSize = 512;

// The files being read right now, outermost first, to refuse an Include
// that leads back to one of them. A file whose identity could not be had
// is never matched; the depth limit still bounds it.
struct OpenFile {
  FileIdentity identity;
  bool known;
};
OpenFile g_open_files[kIncludeDepthMax];
int g_open_count = 0;

// Keeps g_open_files in step with the nesting of ReadConfig calls.
class OpenFileEntry {
 public:
  explicit OpenFileEntry(const OpenFile& file) { g_open_files[g_open_count++] = file; }
  ~OpenFileEntry() { --g_open_count; }
  OpenFileEntry(const OpenFileEntry&) = delete;
  OpenFileEntry& operator=(const OpenFileEntry&) = delete;
};

bool IsBeingRead(const OpenFile& file) {
  if (!file.known) return false;
  for (int i = 0; i < g_open_count; ++i) {
    const OpenFile& open = g_open_files[i];
    if (open.known && open.identity.device == file.identity.device &&
        open.identity.file == file.identity.file) {
      return true;
    }
  }
  return false;
}

bool IsKeyword(const char* token, const char* keyword) { return CompareAreaNames(token, keyword) == 0; }

void SkipRestOfLine(TokenReader& reader) {
  char token[kValueSize];
  while (reader.ReadToken(token, sizeof token)) {
  }
}

// The decimal number at the start of text, with an optional sign; 0 when
// there is none. Values beyond the range of int are clamped to it.
int ParseLevel(const char* text) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// 1..4 for a known LinkType value, else kLinkNone.
int32_t LinkTypeByName(const char* value) {
  static const struct {
    const char* name;
    int32_t type;
  } kNames[] = {{"TimEd", kLinkTimEd}, {"Flat", kLinkFlat}, {"Reply", kLinkReply}, {"Subj", kLinkSubj}};
  for (const auto& entry : kNames) {
    if (IsKeyword(value, entry.name)) return entry.type;
  }
  return kLinkNone;
}

bool UsesDefaultLinkType(const AreaEntry* entry, void*) { return AreaEntryLinkType(entry) == kLinkNone; }

void SetLinkType(const char* value) {
  if (gRunOptions.linkTypeOverride != 0) return;
  DefaultLinkType = LinkTypeByName(value);
  // Without a default, areas that rely on it cannot be linked: drop them.
  if (DefaultLinkType == kLinkNone) AreaTableRemoveIf(UsesDefaultLinkType, nullptr);
}

void SetLogFile(const char* value) {
  size_t length = std::strlen(value);
  if (length > kLogFileMax) {
    // A cut path would name some other file; keep the one we have.
    LogMessage(1, "! LogFile path too long: %s", value);
    return;
  }
  std::memcpy(LogFile, value, length + 1);
}

// The rest of an EchoArea line after its keyword; reads the line to its end.
void ReadEchoArea(TokenReader& reader) {
  char tag[kTagSize];
  char path[kPathSize];
  if (!reader.ReadToken(tag, sizeof tag)) return;
  // A tag or path longer than the record keeps would be cut, and its rest
  // read as the next word: the area would name another tag or, worse,
  // another base. Such a line registers nothing.
  if (reader.last_token_cut()) {
    LogMessage(1, "! Area tag too long: %s", tag);
    SkipRestOfLine(reader);
    return;
  }
  if (!reader.ReadToken(path, sizeof path)) return;
  if (reader.last_token_cut()) {
    LogMessage(1, "! Area path too long: %s", path);
    SkipRestOfLine(reader);
    return;
  }

  bool eligible = !gRunOptions.dollarOnly;
  char link_char = '\0';
  char flag[kValueSize];
  while (reader.ReadToken(flag, sizeof flag)) {
    if (flag[0] != '-') continue;
    if (flag[1] == '0') {
      RememberSkippedArea(tag, SkippedKind::kPassthrough);
      SkipRestOfLine(reader);
      return;
    }
    if (flag[1] != '$') continue;
    if (flag[2] == '\0') {
      eligible = true;
    } else if (flag[2] == 'l') {
      link_char = flag[3];
    }
  }
  if (!eligible) return;

  int32_t link_type;
  switch (link_char) {
    case '\0':
      if (DefaultLinkType == kLinkNone) return;
      link_type = kLinkNone;
      break;
    case '1': link_type = kLinkReply; break;
    case '2': link_type = kLinkSubj; break;
    case '3': link_type = kLinkFlat; break;
    case '4': link_type = kLinkTimEd; break;
    default: return;
  }
  AreaEntry* entry = NewAreaEntry(tag, path, link_type);
  if (entry == nullptr) {
    LogMessage(1, "! Not enough memory");
    EndProgram(2);
  }
  AreaTableAppend(entry);
}

// The area lines other than EchoArea.
bool OtherAreaKind(const char* keyword, SkippedKind* kind) {
  static const struct {
    const char* keyword;
    SkippedKind kind;
  } kKinds[] = {{"NetArea", SkippedKind::kNetArea},
                {"BadArea", SkippedKind::kBadArea},
                {"DupeArea", SkippedKind::kDupeArea},
                {"LocalArea", SkippedKind::kLocalArea}};
  for (const auto& k : kKinds) {
    if (IsKeyword(keyword, k.keyword)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadConfig(const char* path) {
  if (g_open_count == kIncludeDepthMax) {
    LogMessage(1, "! Include nested too deeply: %s", path);
    return false;
  }
  TokenReader reader;
  if (!reader.OpenWithRetry(path, FileAccess::kRead, true)) return false;
  OpenFile file;
  file.known = PlatformFileIdentity(reader.handle(), &file.identity);
  if (IsBeingRead(file)) {
    LogMessage(1, "! Recursive Include of %s skipped", path);
    return false;
  }
  OpenFileEntry being_read(file);

  char keyword[kValueSize];
  char value[kValueSize];
  while (!reader.finished()) {
    if (!reader.ReadToken(keyword, sizeof keyword)) continue;
    if (IsKeyword(keyword, "EchoArea")) {
      ReadEchoArea(reader);
      continue;
    }
    SkippedKind kind;
    if (OtherAreaKind(keyword, &kind)) {
      // Not linked; the tag is kept for the report of a program asked for it.
      if (reader.ReadToken(value, sizeof value)) RememberSkippedArea(value, kind);
      SkipRestOfLine(reader);
      continue;
    }
    if (IsKeyword(keyword, "LogLevelShow")) {
      LogLevelShow = true;
    } else if (IsKeyword(keyword, "LogFile") || IsKeyword(keyword, "LogLevel") ||
               IsKeyword(keyword, "Include") || IsKeyword(keyword, "LinkType")) {
      // Without a value the line has already ended and changes nothing.
      if (!reader.ReadToken(value, sizeof value)) continue;
      if (IsKeyword(keyword, "LogFile")) {
        SetLogFile(value);
      } else if (IsKeyword(keyword, "LogLevel")) {
        LogLevel = ParseLevel(value);
      } else if (IsKeyword(keyword, "Include")) {
        // A cut path would name another file: refuse it.
        if (reader.last_token_cut()) {
          LogMessage(1, "! Include path too long: %s", value);
        } else {
          ReadConfig(value);
        }
      } else {
        SetLinkType(value);
      }
    }
    SkipRestOfLine(reader);
  }
  return true;
}

void ResetConfigState() {
  AreaTableClear();
  ClearSkippedAreas();
  DefaultLinkType = kLinkReply;
  g_open_count = 0;
}
