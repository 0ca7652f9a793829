#include "driver/threads_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/base_files.h"
#include "base/base_kind.h"
#include "base/jam_base.h"
#include "base/linker.h"
#include "base/mapped_base.h"
#include "common/memory.h"
#include "log/run_options.h"
#include "config/area_table.h"
#include "config/config_reader.h"
#include "config/skipped_areas.h"
#include "config/token_reader.h"
#include "driver/process_area.h"
#include "driver/process_jam_area.h"
#include "driver/threads_command_line.h"
#include "link/kludge_scanner.h"
#include "link/message_charset.h"
#include "link/subject_key.h"
#include "link/thread_area.h"
#include "link/thread_check.h"
#include "link/thread_compare.h"
#include "link/thread_jam_area.h"
#include "link/thread_listing.h"
#include "link/thread_order.h"
#include "log/log.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace {

constexpr char kProgram[] = "tervolan-threads";
constexpr char kVersion[] = "tervolan-threads (Tervolan) 2.0\n";
// A --base path is kept in a buffer of this size, extension included.
constexpr size_t kBasePathSize = 4096;

const char kHelp[] =
    "Usage: tervolan-threads [OPTION]... CONFIG AREA...\n"
    "  or:  tervolan-threads [OPTION]... --base=PATH\n"
    "Shows the threads of a Squish or Jam message area as its link words\n"
    "(Squish: replyto, replies; Jam: ReplyTo, Reply1st, ReplyNext) hold them,\n"
    "or checks those words. Only reads: the base is held with a shared lock\n"
    "just while its headers are read.\n"
    "\n"
    "  CONFIG         Squish-style configuration file, as for tervolan\n"
    "  AREA           tag of an EchoArea of CONFIG (letter case does not matter)\n"
    "  --base=PATH    read the base at PATH instead (with or without .sqd or\n"
    "                 .jhr)\n"
    "  --check        check the link words instead of showing the threads:\n"
    "                 list every wrong link and every message whose words\n"
    "                 differ from what tervolan would write; exit with 1 if\n"
    "                 there is one\n"
    "  --keys         also show each message's MSGID and REPLY keys\n"
    "  --type=TYPE    link type of the areas without one of their own: TimEd,\n"
    "                 Flat, Reply or Subj (or t, f, r, s); as with tervolan -t,\n"
    "                 LinkType lines are then ignored (with --base: the type\n"
    "                 whose links the base holds)\n"
    "  -s N, -p       as with tervolan: how subjects are compared for Subj\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "A TimEd area is shown as trees, the others as chains, one message a line:\n"
    "umsgid (Jam: message number), date, sender, subject, decoded by the\n"
    "message's CHRS kludge into the locale's charset. Lines are cut to the\n"
    "terminal's width (in a pipe: COLUMNS, else 80); on a terminal they are\n"
    "coloured (not when NO_COLOR is set). Deleted Jam messages are not shown.\n"
    "\n"
    "Exit codes: 0 shown, or checked and sound; 1 --check found a wrong link\n"
    "or a message not linked as tervolan would link it;\n"
    "2 bad command line, no memory, or the listing could not be written;\n"
    "3 the configuration did not open or names no such area; 4 the base could\n"
    "not be read (missing, locked by another program, damaged).\n";

constexpr char kBold[] = "\033[1m";
constexpr char kRed[] = "\033[31m";
constexpr char kColourOff[] = "\033[0m";

const char* LinkTypeName(int32_t link_type) {
  switch (link_type) {
    case kLinkTimEd: return "TimEd";
    case kLinkFlat: return "Flat";
    case kLinkSubj: return "Subj";
    default: return "Reply";
  }
}

const char* Plural(uint64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

// Where the listing goes and how it looks.
struct Output {
  ListingStyle style;
  bool failed = false;  // a write to standard output failed: stop
  bool listed = false;  // an area was listed: the next one begins after a blank line
};

// Text is UTF-8; it reaches standard output in the terminal's charset.
void Write(Output& out, const char* text) {
  if (out.failed) return;
  if (!PlatformWriteText(stdout, text, std::strlen(text))) out.failed = true;
}

// Text, which ends in a line end, in colour up to that line end.
void WriteColoured(Output& out, const char* colour, const char* text) {
  if (!out.style.colour) {
    Write(out, text);
    return;
  }
  Write(out, colour);
  const size_t length = std::strlen(text);
  if (out.failed || !PlatformWriteText(stdout, text, length > 0 ? length - 1 : 0)) out.failed = true;
  Write(out, kColourOff);
  Write(out, "\n");
}

// Where the link type an area is shown and checked as comes from.
enum class TypeSource {
  kConfigured,  // the area's own or the configuration's default
  kOption,      // --type
  kFound,       // --base without --type: the first type whose words the base holds
                // (for an area to show: the type is to be found)
  kNoneFound,   // --base without --type, and no type's words: shown as Reply
};

// One area to show: its tag, the stem of its base (with room for the
// extension), its link type and where that came from.
struct AreaToShow {
  const char* tag;
  char* path;
  size_t stem_length;
  int32_t link_type;
  TypeSource source;
};

// An area as read: its messages, and how its words compare with those
// that the linker of its link type would write.
struct AreaRead {
  ThreadArea area;
  int32_t link_type = kLinkReply;  // the type it is shown as (found, when looked for)
  TypeSource source = TypeSource::kConfigured;
  int32_t differing = 0;           // messages whose words the linker of link_type would change
  LinkDifferences differences;     // those messages, when kept (--check)
};

// The files of a base beside the mapped one (the Squish data file, the
// Jam header file) that a reading or compare-only run needs.
struct BaseFiles {
  bool jam = false;
  const char* index_path = nullptr;  // .SQI or .jdx
  uint64_t text_size = 0;            // Jam: the size of the .jdt
};

struct ReadCall {
  const BaseFiles* files;
  FileHandle* index_file;
  bool with_keys;
  uint32_t area_hash;
  ThreadArea* area;
};

bool ReadBody(LinkRun* run, void* context) {
  ReadCall* call = static_cast<ReadCall*>(context);
  const BaseFiles& files = *call->files;
  if (!files.jam) {
    return ReadThreadArea(run, files.index_path, call->index_file, call->with_keys, call->area_hash, call->area);
  }
  JamRunFiles jam;
  jam.index_path = files.index_path;
  jam.index_file = call->index_file;
  jam.text_size = files.text_size;
  return ReadJamThreadArea(run, jam, call->with_keys, call->area_hash, call->area);
}

// The link types in the order in which a base's words are matched against
// them; on an area where several write the same words (one without
// answers, or whose every message has at most one) the first is taken:
// Reply, the default of both programs, then the other two that link by
// keys, then Subj.
constexpr int32_t kTypesToFind[] = {kLinkReply, kLinkTimEd, kLinkFlat, kLinkSubj};

// Runs the linker of link_type over the mapped base in compare-only mode:
// *differing receives the number of messages whose words it would change;
// with keep, those messages go into *keep. False after a reported failure.
bool CompareWithLinker(int32_t link_type, LinkRun* run, const BaseFiles& files, LinkDifferences* keep,
                       int32_t* differing) {
  run->compare_only = true;
  run->differs = keep != nullptr ? KeepLinkDifference : nullptr;
  run->differs_context = keep;
  FileHandle index_file;
  int32_t total = 0;
  bool ok;
  if (files.jam) {
    JamRunFiles jam;
    jam.index_path = files.index_path;
    jam.index_file = &index_file;
    jam.text_size = files.text_size;
    ok = LinkMappedJamBase(link_type, run, jam, differing, &total);
  } else {
    ok = LinkMappedBase(link_type, run, files.index_path, &index_file, differing, &total);
  }
  index_file.Close();
  if (keep != nullptr && keep->out_of_memory) {
    LogMessage(1, "! Not enough memory");
    return false;
  }
  return ok;
}

// Compares the base's words with what the linkers would write: with the
// area's type, or, for a type to be found, with each type in turn until
// one writes the words the base holds.
bool CompareLinks(const AreaToShow& a, bool keep, LinkRun* run, const BaseFiles& files, AreaRead* read) {
  read->link_type = a.link_type;
  read->source = a.source;
  if (a.source != TypeSource::kFound) {
    return CompareWithLinker(a.link_type, run, files, keep ? &read->differences : nullptr, &read->differing);
  }
  for (int32_t type : kTypesToFind) {
    // The differences are kept for Reply, which the area is shown as when
    // no type matches.
    LinkDifferences* kept = keep && type == kLinkReply ? &read->differences : nullptr;
    int32_t differing = 0;
    if (!CompareWithLinker(type, run, files, kept, &differing)) return false;
    if (type == kLinkReply) read->differing = differing;
    if (differing == 0) {
      read->link_type = type;
      read->source = TypeSource::kFound;
      read->differing = 0;
      return true;
    }
  }
  read->link_type = kLinkReply;
  read->source = TypeSource::kNoneFound;
  return true;
}

// Reads the messages of the base mapped in base into *read and compares
// its words with the linkers'. False after a reported failure.
bool ReadMappedArea(const AreaToShow& a, const ThreadsOptions& options, const MappedBase& base,
                    const BaseFiles& files, AreaRead* read) {
  LinkRun run;
  run.area_tag = a.tag;
  run.view = base.view();
  FileHandle index_file;
  ReadCall call = {&files, &index_file, options.keys, TextHash(a.tag), &read->area};
  const bool ok = RunGuarded(&run, ReadBody, &call);
  index_file.Close();
  // The view is mapped read-only: a store by the linkers would fault, and
  // compare-only runs make none.
  return ok && CompareLinks(a, options.check, &run, files, read);
}

// Opens the Squish base for reading with a shared lock, reads its messages
// into *read, compares its words with the linkers' and lets the base go
// again. False after a reported failure.
bool ReadSquishArea(const AreaToShow& a, const ThreadsOptions& options, AreaRead* read) {
  ExtensionCase data_case = ExtensionCase::kUpper;
  ResolveBaseFile(a.path, a.stem_length, kDataExtension, ExtensionCase::kUpper, &data_case);
  MappedBase base;
  if (!base.OpenWithRetry(a.path, FileAccess::kRead, true)) return false;
  if (!base.MapWholeReadOnly(a.path)) return false;
  // The data file's name stays in the path for the heading; the index's
  // goes into a copy.
  char index_path[kBasePathSize + kBaseExtensionLength + 1];
  std::memcpy(index_path, a.path, a.stem_length + kBaseExtensionLength + 1);
  ExtensionCase index_case = ExtensionCase::kUpper;
  ResolveBaseFile(index_path, a.stem_length, kIndexExtension, data_case, &index_case);
  BaseFiles files;
  files.index_path = index_path;
  const bool ok = ReadMappedArea(a, options, base, files, read);
  base.Unmap();
  base.Close();
  return ok;
}

// The same for a Jam base: its header file is opened for reading with the
// shared lock on its first byte (held until the header file is closed)
// and mapped read-only; the text file is opened just for its size.
bool ReadJamArea(const AreaToShow& a, const ThreadsOptions& options, AreaRead* read) {
  MappedBase header;
  ExtensionCase header_case = ExtensionCase::kLower;
  if (!OpenJamHeaderFile(a.path, a.stem_length, FileAccess::kRead, &header, &header_case)) return false;
  if (!header.MapWholeReadOnly(a.path)) return false;
  // The header file's name stays in the path for the heading; the others'
  // go into copies.
  char text_path[kBasePathSize + kBaseExtensionLength + 1];
  char index_path[kBasePathSize + kBaseExtensionLength + 1];
  std::memcpy(text_path, a.path, a.stem_length + kBaseExtensionLength + 1);
  std::memcpy(index_path, a.path, a.stem_length + kBaseExtensionLength + 1);
  ResolveJamFile(text_path, a.stem_length, kJamTextExtension, header_case);
  ResolveJamFile(index_path, a.stem_length, kJamIndexExtension, header_case);
  BaseFiles files;
  files.jam = true;
  files.index_path = index_path;
  bool ok = ReadJamTextSize(text_path, &files.text_size);
  if (ok) ok = ReadMappedArea(a, options, header, files, read);
  header.Unmap();
  header.Close();
  return ok;
}

const char* SourceName(TypeSource source) {
  switch (source) {
    case TypeSource::kOption: return "--type";
    case TypeSource::kFound: return "found";
    case TypeSource::kNoneFound: return "default";
    default: return "configured";
  }
}

struct CheckOutput {
  Output* out;
  const char* tag;
};

void PrintFinding(void* context, const char* text) {
  CheckOutput* c = static_cast<CheckOutput*>(context);
  char shown[kListingLineSize];
  ShowableText(text, shown, sizeof shown);
  Write(*c->out, c->tag);
  Write(*c->out, ": ");
  Write(*c->out, shown);
  Write(*c->out, "\n");
}

int CheckArea(const AreaToShow& a, AreaRead& read, Output& out) {
  const ThreadArea& area = read.area;
  const char* type = LinkTypeName(read.link_type);
  CheckOutput context = {&out, a.tag};
  uint64_t wrong = 0;
  if (!CheckThreadLinks(area, read.link_type, PrintFinding, &context, &wrong)) return kThreadsUsage;
  ReportLinkDifferences(&read.differences, type, area.jam, PrintFinding, &context);
  char line[256];
  if (read.source == TypeSource::kNoneFound) {
    std::snprintf(line, sizeof line, "%s: not linked by any link type\n", a.tag);
    WriteColoured(out, kRed, line);
  }
  if (read.differing > 0) {
    const uint64_t n = static_cast<uint64_t>(read.differing);
    std::snprintf(line, sizeof line, "%s: %d %s not linked as %s would link %s\n", a.tag, read.differing,
                  Plural(n, "message is", "messages are"), type, Plural(n, "it", "them"));
    WriteColoured(out, kRed, line);
  }
  const bool sound = wrong == 0 && read.differing == 0;
  if (sound) {
    std::snprintf(line, sizeof line, "%s: %u %s, the links are sound (%s, %s)\n", a.tag, area.count,
                  Plural(area.count, "message", "messages"), type, SourceName(read.source));
    Write(out, line);
  } else {
    std::snprintf(line, sizeof line, "%s: %u %s, %llu wrong %s, %d not linked (%s, %s)\n", a.tag, area.count,
                  Plural(area.count, "message", "messages"), static_cast<unsigned long long>(wrong),
                  Plural(wrong, "link", "links"), read.differing, type, SourceName(read.source));
    WriteColoured(out, kRed, line);
  }
  if (out.failed) return kThreadsUsage;
  return sound ? kThreadsShown : kThreadsLinksWrong;
}

int ListArea(const AreaToShow& a, const AreaRead& read, Output& out) {
  const ThreadArea& area = read.area;
  ThreadOrder order;
  if (!OrderThreads(area, read.link_type, &order)) return kThreadsUsage;
  if (out.listed) Write(out, "\n");
  out.listed = true;
  char tag[kListingLineSize];
  char path[kListingLineSize];
  ShowableText(a.tag, tag, sizeof tag);
  ShowableText(a.path, path, sizeof path);
  char linked[128];
  if (read.source == TypeSource::kNoneFound) {
    std::snprintf(linked, sizeof linked, "shown as Reply, not linked by any link type");
  } else {
    std::snprintf(linked, sizeof linked, "%s as %s (%s)", read.differing == 0 ? "linked" : "shown",
                  LinkTypeName(read.link_type), SourceName(read.source));
  }
  // "TAG (PATH): COUNTS, LINKED" on one line where it fits; else the path
  // goes on a line of its own, and what still does not fit is cut.
  char counts[256];
  std::snprintf(counts, sizeof counts, "%u %s in %u %s, %s", area.count, Plural(area.count, "message", "messages"),
                order.threads, Plural(order.threads, "thread", "threads"), linked);
  char heading[2 * kListingLineSize + sizeof counts + 8];
  std::snprintf(heading, sizeof heading, "%s (%s): %s", tag, path, counts);
  char line[kListingLineSize];
  char shown[sizeof heading];
  if (out.style.columns == 0 || ShowableText(heading, shown, sizeof shown) <= out.style.columns) {
    FormatTextLine(heading, out.style, line);
    WriteColoured(out, kBold, line);
  } else {
    std::snprintf(heading, sizeof heading, "%s: %s", tag, counts);
    FormatTextLine(heading, out.style, line);
    WriteColoured(out, kBold, line);
    std::snprintf(heading, sizeof heading, "  %s", path);
    FormatTextLine(heading, out.style, line);
    Write(out, line);
  }
  if (read.source != TypeSource::kNoneFound && read.differing > 0) {
    const uint64_t n = static_cast<uint64_t>(read.differing);
    std::snprintf(heading, sizeof heading, "%d %s not linked as %s would link %s", read.differing,
                  Plural(n, "message is", "messages are"), LinkTypeName(read.link_type), Plural(n, "it", "them"));
    FormatTextLine(heading, out.style, line);
    WriteColoured(out, kRed, line);
  }
  if (order.unlisted > 0) {
    FormatTextLine("* not in the parent's replies: readers that follow replies[] will not list it", out.style, line);
    Write(out, line);
  }
  if (out.style.keys) {
    uint32_t as_latin = 0;
    for (uint32_t i = 0; i < area.count; ++i) as_latin += area.messages[i].charset <= kCharsetUnknown;
    if (as_latin > 0) {
      std::snprintf(heading, sizeof heading, "(%u %s no charset or an unknown one: shown as LATIN-1)", as_latin,
                    Plural(as_latin, "message names", "messages name"));
      FormatTextLine(heading, out.style, line);
      Write(out, line);
    }
  }
  char lines[2 * kListingLineSize];
  const ListingLayout layout = MeasureListing(area, out.style);
  for (uint32_t i = 0; i < order.count && !out.failed; ++i) {
    if (order.lines[i].starts_thread) Write(out, "\n");
    FormatThreadLine(area, order.lines[i], layout, out.style, lines);
    Write(out, lines);
  }
  return out.failed ? kThreadsUsage : kThreadsShown;
}

// An area whose path holds neither a Squish nor a Jam base alone, but both
// or a *.MSG folder: reported as what it is. True when so.
bool ReportOtherBase(const AreaToShow& a, BaseKind kind) {
  switch (kind) {
    case BaseKind::kBoth:
      LogMessage(1, "! Both a Squish and a Jam base at %s", a.path);
      return true;
    case BaseKind::kMsgFolder:
      LogMessage(1, "! %s is a *.MSG folder", a.tag);
      return true;
    case BaseKind::kSquish:
    case BaseKind::kJam:
      break;
  }
  return false;
}

int ShowArea(const AreaToShow& a, const ThreadsOptions& options, Output& out) {
  const BaseKind kind = FindBaseKind(a.path, a.stem_length);
  if (ReportOtherBase(a, kind)) return kThreadsBaseFailed;
  AreaRead read;
  const bool read_ok = kind == BaseKind::kJam ? ReadJamArea(a, options, &read) : ReadSquishArea(a, options, &read);
  if (!read_ok) return kThreadsBaseFailed;
  return options.check ? CheckArea(a, read, out) : ListArea(a, read, out);
}

// The first area of the configuration whose tag equals tag.
AreaEntry* FindArea(const char* tag) {
  for (size_t i = 0; i < gAreaTable.count; ++i) {
    if (CompareAreaNames(AreaEntryTag(gAreaTable.entries[i]), tag) == 0) return gAreaTable.entries[i];
  }
  return nullptr;
}

int ShowConfiguredAreas(const ThreadsOptions& options, Output& out) {
  gRunOptions.linkTypeOverride = options.link_type;
  if (options.link_type != kLinkNone) DefaultLinkType = options.link_type;
  if (!ReadConfig(options.config_path)) return kThreadsNoArea;
  int code = kThreadsShown;
  for (size_t i = 0; i < options.area_count && !out.failed; ++i) {
    AreaEntry* entry = FindArea(options.areas[i]);
    int result;
    SkippedKind kind;
    if (entry == nullptr) {
      const char* skipped = FindSkippedArea(options.areas[i], &kind);
      if (skipped != nullptr) {
        LogMessage(1, "! %s %s", skipped, SkippedAreaText(kind));
      } else {
        LogMessage(1, "! No area named %s in %s", options.areas[i], options.config_path);
      }
      result = kThreadsNoArea;
    } else {
      char path[kAreaPathMax + kBaseExtensionLength + 2];
      const char* stem = AreaEntryPath(entry);
      const size_t stem_length = std::strlen(stem);
      std::memcpy(path, stem, stem_length + 1);
      int32_t link_type = AreaEntryLinkType(entry);
      if (link_type == kLinkNone) link_type = DefaultLinkType;
      const TypeSource source = options.link_type != kLinkNone ? TypeSource::kOption : TypeSource::kConfigured;
      result = ShowArea(AreaToShow{AreaEntryTag(entry), path, stem_length, link_type, source}, options, out);
    }
    if (result > code) code = result;
    // Reports go to standard error: what was listed before them comes first.
    if (std::fflush(stdout) != 0) out.failed = true;
  }
  AreaTableClear();
  ClearSkippedAreas();
  return code;
}

bool EndsWithBaseExtension(const char* path, size_t length) {
  if (length < kBaseExtensionLength) return false;
  const char* tail = path + length - kBaseExtensionLength;
  return CompareAreaNames(tail, kDataExtension) == 0 || CompareAreaNames(tail, kIndexExtension) == 0;
}

bool EndsWithJamExtension(const char* path, size_t length) {
  if (length < 4) return false;
  const char* tail = path + length - 4;
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    if (CompareAreaNames(tail, extension) == 0) return true;
  }
  return false;
}

int ShowBase(const ThreadsOptions& options, Output& out) {
  char path[kBasePathSize + kBaseExtensionLength + 1];
  size_t length = std::strlen(options.base_path);
  if (length >= kBasePathSize) {
    LogMessage(1, "! Base path too long: %s", options.base_path);
    return kThreadsBaseFailed;
  }
  std::memcpy(path, options.base_path, length + 1);
  // "x.sqd" and "x.SQI" name the base "x" as well, and so do the four
  // files of a Jam base.
  if (EndsWithBaseExtension(path, length) || EndsWithJamExtension(path, length)) length -= kBaseExtensionLength;
  path[length] = '\0';
  // The tag: the base's file name, which keys of the gated "<local@domain>"
  // form are hashed with.
  char tag[kBasePathSize];
  const char* name = std::strrchr(path, '/');
  std::snprintf(tag, sizeof tag, "%s", name != nullptr ? name + 1 : path);
  if (options.link_type != kLinkNone) {
    return ShowArea(AreaToShow{tag, path, length, options.link_type, TypeSource::kOption}, options, out);
  }
  return ShowArea(AreaToShow{tag, path, length, kLinkReply, TypeSource::kFound}, options, out);
}

// The width the listing is cut to: a terminal's own; else COLUMNS, when
// it holds a width; else 80.
unsigned ListingColumns(unsigned terminal) {
  if (terminal != 0) return terminal;
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr && columns[0] != '\0') {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    if (*end == '\0' && value >= 20 && value <= 1000) return static_cast<unsigned>(value);
  }
  return 80;
}

}  // namespace

int RunThreadsProgram(int argc, char** argv) {
  const char** operands = static_cast<const char**>(CheckedAlloc(sizeof(char*) * static_cast<size_t>(argc)));
  if (operands == nullptr) {
    std::fprintf(stderr, "%s: ! Not enough memory\n", kProgram);
    return kThreadsUsage;
  }
  ThreadsOptions options;
  char error[512];
  const ThreadsCommand command = ParseThreadsCommandLine(argc, argv, operands, &options, error, sizeof error);
  int code = kThreadsShown;
  if (command == ThreadsCommand::kHelp) {
    std::fputs(kHelp, stdout);
  } else if (command == ThreadsCommand::kVersion) {
    std::fputs(kVersion, stdout);
  } else if (command == ThreadsCommand::kError) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, error, kProgram);
    code = kThreadsUsage;
  } else {
    SendReportsToStandardErrorOnly();
    BuildTokenTable();
    BuildKludgeTable();
    InitSubjectKeys(options.subject_length, options.fold);
    PlatformPrepareTextOutput();
    Output out;
    const unsigned terminal = PlatformStandardOutputColumns();
    const char* no_colour = std::getenv("NO_COLOR");
    out.style.columns = ListingColumns(terminal);
    out.style.colour = terminal != 0 && (no_colour == nullptr || no_colour[0] == '\0');
    out.style.keys = options.keys;
    code = options.base_path != nullptr ? ShowBase(options, out) : ShowConfiguredAreas(options, out);
    if (std::fflush(stdout) != 0) out.failed = true;
    // A listing that did not reach its reader is trouble, not a result.
    if (out.failed && code < kThreadsUsage) code = kThreadsUsage;
  }
  if (std::fflush(stdout) != 0 && code == kThreadsShown) code = kThreadsUsage;
  PlatformReleaseText();
  CheckedFree(operands);
  return code;
}
