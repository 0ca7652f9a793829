/*
 * Probes one stem for a Squish data file and a Jam header, then treats it as a folder only when
 * neither exists.
 */
#include "base/base_kind.h"

#include "base/base_files.h"
#include "platform/file.h"

BaseKind FindBaseKind(char* path, size_t stem_length) {
  ExtensionCase found = ExtensionCase::kUpper;
  const bool squish = ResolveBaseFile(path, stem_length, kDataExtension, ExtensionCase::kUpper, &found);
  // The Husky tools write Jam names in lower case.
  const bool jam = ResolveBaseFile(path, stem_length, kJamHeaderExtension, ExtensionCase::kLower, &found);
  // Each probe leaves an extension in path; the folder test needs the bare stem.
  path[stem_length] = '\0';
  if (squish && jam) return BaseKind::kBoth;
  if (jam) return BaseKind::kJam;
  if (!squish && PlatformIsDirectory(path)) return BaseKind::kMsgFolder;
  return BaseKind::kSquish;
}
