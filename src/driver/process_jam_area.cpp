#include "driver/process_jam_area.h"

#include "base/jam_base.h"
#include "base/linker.h"
#include "base/mapped_base.h"
#include "base/seam.h"
#include "link/reply_chains.h"
#include "link/subject_link.h"

namespace {

// What the guarded body needs besides the run.
struct JamLinkCall {
  int32_t link_type;
  const JamRunFiles* files;
  int32_t* changed;
  int32_t* total;
};

// The linker, then, when it changed a header, the base header's count of
// updates: both inside the guarded region, which covers the whole view.
bool JamLinkBody(LinkRun* run, void* context) {
  JamLinkCall* call = static_cast<JamLinkCall*>(context);
  const bool linked = call->link_type == kLinkSubj
                          ? LinkJamSubjects(run, *call->files, call->changed, call->total)
                          : LinkJamReplyChains(call->link_type, run, *call->files, call->changed, call->total);
  if (!linked) return false;
  return *call->changed < 1 || run->compare_only || CountJamUpdate(run);
}

}  // namespace

bool LinkMappedJamBase(int32_t link_type, LinkRun* run, const JamRunFiles& files, int32_t* changed, int32_t* total) {
  *changed = 0;
  *total = 0;
  JamLinkCall call = {link_type, &files, changed, total};
  return RunGuarded(run, JamLinkBody, &call);
}

AreaOutcome LinkJamArea(AreaEntry* entry, char* path, size_t stem_length, char* progress, size_t head_length) {
  const char* tag = AreaEntryTag(entry);
  // The lock is taken with the open and held until the header file is
  // closed, after the write-back.
  MappedBase header;
  ExtensionCase header_case = ExtensionCase::kLower;
  if (!OpenJamHeaderFile(path, stem_length, FileAccess::kUpdate, &header, &header_case)) return AreaOutcome::kFailed;
  TestSeamReached("opened", path);
  if (!header.MapWhole(path)) return AreaOutcome::kFailed;
  TestSeamReached("mapped", path);

  JamRunFiles files;
  ResolveJamFile(path, stem_length, kJamTextExtension, header_case);
  if (!ReadJamTextSize(path, &files.text_size)) return AreaOutcome::kFailed;
  ResolveJamFile(path, stem_length, kJamIndexExtension, header_case);
  FileHandle index_file;
  files.index_path = path;
  files.index_file = &index_file;

  int32_t link_type = AreaEntryLinkType(entry);
  if (link_type == kLinkNone) link_type = DefaultLinkType;
  LinkRun run;
  run.area_tag = tag;
  run.view = header.view();
  int32_t changed_count = 0;
  int32_t total_count = 0;
  const bool linked = LinkMappedJamBase(link_type, &run, files, &changed_count, &total_count);
  TestSeamReached("linked", path);

  index_file.Close();
  return FinishLinkedArea(&header, linked, run.updating, tag, progress, head_length, changed_count, total_count);
}
