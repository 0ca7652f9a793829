#include "driver/process_area.h"

#include <cstdio>
#include <cstring>

#include "base/base_files.h"
#include "base/base_kind.h"
#include "base/linker.h"
#include "base/mapped_base.h"
#include "base/seam.h"
#include "command/command_template.h"
#include "driver/process_jam_area.h"
#include "log/run_options.h"
#include "link/reply_chains.h"
#include "link/subject_link.h"
#include "log/log.h"
#include "platform/file.h"

namespace {

// What the guarded linker body needs besides the run.
struct LinkCall {
  int32_t link_type;
  const char* index_path;
  FileHandle* index_file;
  int32_t* changed;
  int32_t* total;
};

bool LinkBody(LinkRun* run, void* context) {
  LinkCall* call = static_cast<LinkCall*>(context);
  if (call->link_type == kLinkSubj) {
    return LinkSubjects(run, call->index_path, call->index_file, call->changed, call->total);
  }
  return LinkReplyChains(call->link_type, run, call->index_path, call->index_file, call->changed,
                         call->total);
}

}  // namespace

bool LinkMappedBase(int32_t link_type, LinkRun* run, const char* index_path, FileHandle* index_file,
                    int32_t* changed, int32_t* total) {
  *changed = 0;
  *total = 0;
  LinkCall call = {link_type, index_path, index_file, changed, total};
  return RunGuarded(run, LinkBody, &call);
}

namespace {

// Opens, maps and links the Squish base at the stem path (with room for an
// extension behind it); progress holds "Linking TAG", head_length long.
AreaOutcome LinkSquishArea(AreaEntry* entry, char* path, size_t stem_length, char* progress, size_t head_length) {
  const char* tag = AreaEntryTag(entry);
  ExtensionCase data_case = ExtensionCase::kUpper;
  ResolveBaseFile(path, stem_length, kDataExtension, ExtensionCase::kUpper, &data_case);

  MappedBase base;
  if (!base.OpenWithRetry(path, FileAccess::kUpdate, true)) return AreaOutcome::kFailed;
  TestSeamReached("opened", path);
  if (!base.MapWhole(path)) return AreaOutcome::kFailed;
  TestSeamReached("mapped", path);

  FileHandle index_file;
  ExtensionCase index_case = ExtensionCase::kUpper;
  ResolveBaseFile(path, stem_length, kIndexExtension, data_case, &index_case);

  int32_t link_type = AreaEntryLinkType(entry);
  if (link_type == kLinkNone) link_type = DefaultLinkType;
  LinkRun run;
  run.area_tag = tag;
  run.view = base.view();
  int32_t changed_count = 0;
  int32_t total_count = 0;
  const bool linked = LinkMappedBase(link_type, &run, path, &index_file, &changed_count, &total_count);
  TestSeamReached("linked", path);

  index_file.Close();
  return FinishLinkedArea(&base, linked, run.updating, tag, progress, head_length, changed_count, total_count);
}

}  // namespace

AreaOutcome FinishLinkedArea(MappedBase* base, bool linked, bool updating, const char* tag, char* progress,
                             size_t head_length, int32_t changed_count, int32_t total_count) {
  if (!linked) {
    // Reported by the linker. Words it wrote before stopping stay written.
    base->Unmap(updating);
    base->Close();
    return AreaOutcome::kFailed;
  }

  const bool changed = changed_count >= 1;
  base->Unmap(changed);
  std::snprintf(progress + head_length, kProgressTextSize - head_length, ": %u of %u",
                static_cast<unsigned>(changed_count), static_cast<unsigned>(total_count));
  if (changed) {
    // Only a run that rewrote headers stamps the file; the result of the
    // stamp does not matter.
    PlatformTouchModificationTime(base->handle());
    TestSeamClosing(base->handle(), tag);
    // A network file system may report a failed write only now; the links
    // are then not known to be in the file.
    if (!base->Close()) {
      LogMessage(1, "! Error updating area %s", tag);
      return AreaOutcome::kFailed;
    }
    AppendToLog(1, progress, true);
  } else {
    base->Close();
  }
  EndProgressLine(progress, head_length);
  return changed ? AreaOutcome::kRelinked : AreaOutcome::kUnchanged;
}

AreaOutcome ProcessArea(AreaEntry* entry, const CommandTemplate* command_template, bool link_after_command) {
  const char* tag = AreaEntryTag(entry);
  char* path = AreaEntryPath(entry);

  if (command_template != nullptr) {
    RunAreaCommand(command_template, tag, path);
    if (!link_after_command) return AreaOutcome::kUnchanged;
  }

  // The extension goes into the room the entry keeps behind the path.
  const size_t stem_length = std::strlen(path);
  const BaseKind kind = FindBaseKind(path, stem_length);
  if (kind == BaseKind::kMsgFolder) {
    LogMessage(9, "Area %s is a *.MSG folder; not linked", tag);
    return AreaOutcome::kNotLinked;
  }

  char progress[kProgressTextSize];
  const int written = std::snprintf(progress, sizeof progress, "Linking %s", tag);
  // A tag longer than the configuration admits is cut with the text.
  size_t head_length = written > 0 ? static_cast<size_t>(written) : 0;
  if (head_length >= sizeof progress) head_length = sizeof progress - 1;
  if (!gRunOptions.quiet) {
    ConsolePrint(progress);
    ProgressLineOpen = true;
  }

  switch (kind) {
    case BaseKind::kBoth:
      LogMessage(1, "! Both a Squish and a Jam base at %s", path);
      return AreaOutcome::kFailed;
    case BaseKind::kJam:
      return LinkJamArea(entry, path, stem_length, progress, head_length);
    default:
      return LinkSquishArea(entry, path, stem_length, progress, head_length);
  }
}
