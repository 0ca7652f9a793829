// genbase: writes a large synthetic Squish or Jam base for benchmarks, the
// same bytes for the same options and seed.
//
//   genbase [options] PATH        writes PATH.SQD and PATH.SQI
//   genbase --jam [options] PATH  writes PATH.jhr, PATH.jdx and PATH.jdt
//
// The messages arrive in umsgid order. Most of them answer an earlier one,
// picked with a bias towards recent messages, so threads get every fan-out
// and depth; a share answers messages that are not in the base, and a few
// repeat an earlier message's MSGID. The control information carries MSGID,
// REPLY, PID, TZUTC and CHRS lines in varying order, mostly with plain
// FidoNet ids, a few with <local@domain> ids. Frames and index records can
// be shuffled independently. All link words are 0 (an unlinked base).
//
// A Jam base holds the same live messages, in the same order, numbered from
// the first number on; the control information becomes subfields as the
// tosser's message base library writes them (sender, receiver, subject, then
// one per kludge line, SEEN-BY and PATH last), and deleted messages lie
// between the live ones: headers that answer a recent message, deleted in
// one of the two ways readers do it, some of them answered by later
// messages. A few messages keep MSGID and REPLY as plain kludge subfields,
// a few carry an empty REPLY kludge, as that library stores one.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/jam_layout.h"
#include "jam_stream_writer.h"
#include "support/squish_stream_writer.h"

namespace {

struct Options {
  uint64_t count = 10000;
  uint64_t seed = 1;
  int frames = 0;  // 0 in order, 1 shuffled, 2 mostly in order
  int index = 0;   // the same for the index records
  uint32_t frame_header_size = 28;
  double root_share = 0.15;     // messages that start a thread
  double missing_share = 0.04;  // answers to a message not in the base
  double dup_share = 0.005;     // messages that repeat an earlier MSGID
  double angle_share = 0.03;    // authors with <local@domain> ids
  bool quiet = false;
  bool jam = false;
  uint32_t first_number = 1;      // Jam: BaseMsgNum
  double deleted_share = 0.02;    // Jam: deleted headers before a message, 1 to 3 a time
  double kludge_key_share = 0.002;  // Jam: MSGID and REPLY as plain kludge subfields
  double empty_reply_share = 0.003; // Jam: an empty REPLY kludge on a message without REPLY
};

// SplitMix64: small, fast and good enough for test data.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  bool Chance(double p) { return Unit() < p; }
};

uint64_t Mix(uint64_t seed, uint64_t a, uint64_t b) {
  Rng r(seed ^ (a * 0xD1B54A32D192ED03ull) ^ (b * 0x8CB92BA72F3D8DD7ull));
  return r.Next();
}

const char* const kFirst[] = {"Alexey", "Boris", "Dmitry", "Elena", "Fedor", "Galina", "Igor",
                              "Ivan", "John", "Karl", "Lena", "Mark", "Nikolai", "Olga",
                              "Pavel", "Roman", "Sergey", "Tatiana", "Vadim", "Yuri", "Michael",
                              "Peter", "Andrew", "Victor", "Anna", "Oleg", "Denis", "Maxim"};
const char* const kLast[] = {"Petrov", "Ivanov", "Smirnov", "Kuznetsov", "Popov", "Sokolov",
                             "Lebedev", "Kozlov", "Novikov", "Morozov", "Volkov", "Solovyov",
                             "Vasiliev", "Zaitsev", "Pavlov", "Semenov", "Golubev", "Vinogradov",
                             "Bogdanov", "Vorobiev", "Smith", "Miller", "Becker", "Nilsson"};
const char* const kWords[] = {
    "the", "modem", "node", "point", "echo", "mail", "tosser", "nodelist", "boss", "link",
    "is", "a", "of", "and", "to", "in", "it", "that", "for", "with", "on", "was", "config",
    "areafix", "uplink", "downlink", "packet", "bundle", "zone", "net", "hub", "sysop",
    "moderator", "rules", "offtopic", "flame", "binkp", "ifcico", "fidonet", "squish",
    "jam", "msgbase", "reader", "editor", "golded", "route", "netmail", "echomail", "dupe",
    "seenby", "path", "origin", "tearline", "kludge", "charset", "codepage", "russian",
    "english", "problem", "question", "answer", "works", "broken", "fixed", "version", "new",
    "old", "release", "beta", "bug", "feature", "today", "yesterday", "night", "poll",
    "session", "password", "freq", "file", "tic", "filebox", "outbound", "inbound", "log"};
const char* const kTopics[] = {
    "New nodelist is out", "Problem with tosser", "Binkp sessions fail at night",
    "Echo rules", "Hello all", "Who uses Squish bases", "Areafix does not answer",
    "Packet password mismatch", "Dupes from uplink", "Codepage question", "Offtopic",
    "Weekly statistics", "Modem for sale", "Point setup", "Moderator notice",
    "Linking messages by subject", "Charset kludges", "Route to zone 1", "Lost netmail",
    "Test, please ignore", "Tearline and origin", "Inbound is full", "Help with config",
    "Best message reader", "Old BBS software"};
const char* const kPids[] = {"GED+LNX 1.1.5-b20240306", "TMail 1.4", "FMail 2.3", "hpt 1.9",
                             "Crashmail II", "SqPack 2.2", "Phoenix 1.0"};
const char* const kDomains[] = {"fidonet.org", "f1.n5020.z2.fidonet.org", "gate.example.net",
                                "news.example.com", "ftn.example.ru"};
const char* const kChrs[] = {"CP866 2", "UTF-8 4", "LATIN-1 2", "IBMPC 2"};
const char* const kPrefixes[] = {"Re: ", "Re: ", "Re: ", "Re: ", "Re: ", "Re: ", "RE: ",
                                 "Re^2: ", "Re[2]: ", "Re: Re: ", "Ha: "};

template <size_t N>
const char* Pick(const char* const (&list)[N], uint64_t r) {
  return list[r % N];
}

// Per message, what the text pass needs; filled in arrival order.
struct Meta {
  int32_t parent;      // arrival number of the answered message; -1 none, -2 missing
  uint32_t msgid_of;   // arrival number whose MSGID this one carries (itself unless a dupe)
  uint32_t topic;      // arrival number of the message whose subject the thread carries
  uint32_t umsgid;
  uint32_t author;
};

constexpr uint32_t kAuthors = 4000;

struct Author {
  char address[24];
  char name[36];
  bool angle;
  uint8_t domain;
};

std::vector<Author> MakeAuthors(const Options& o) {
  std::vector<Author> authors(kAuthors);
  Rng r(o.seed * 7919 + 17);
  for (uint32_t a = 0; a < kAuthors; ++a) {
    Author& au = authors[a];
    uint32_t zone = r.Chance(0.8) ? 2 : 1 + r.Below(4);
    uint32_t net = 5000 + r.Below(120);
    uint32_t node = 1 + r.Below(999);
    uint32_t point = r.Chance(0.6) ? 0 : 1 + r.Below(99);
    if (point == 0) {
      std::snprintf(au.address, sizeof au.address, "%u:%u/%u", zone, net, node);
    } else {
      std::snprintf(au.address, sizeof au.address, "%u:%u/%u.%u", zone, net, node, point);
    }
    std::snprintf(au.name, sizeof au.name, "%s %s", Pick(kFirst, r.Next()), Pick(kLast, r.Next()));
    au.angle = r.Chance(o.angle_share);
    au.domain = static_cast<uint8_t>(r.Below(sizeof kDomains / sizeof kDomains[0]));
  }
  return authors;
}

// Threads: a message answers one of the last `window` messages, the
// distance log-uniform, so recent messages get most answers while old ones
// still get some; popular messages collect many answers.
// What the summary line says of the messages made.
struct ThreadCounts {
  uint64_t roots = 0;    // thread starts
  uint64_t missing = 0;  // answers to messages not in the base
  uint64_t dupes = 0;    // messages carrying another one's MSGID
};

ThreadCounts CountThreads(const std::vector<Meta>& meta) {
  ThreadCounts counts;
  for (uint64_t i = 0; i < meta.size(); ++i) {
    counts.roots += meta[i].parent == -1;
    counts.missing += meta[i].parent == -2;
    counts.dupes += meta[i].msgid_of != i;
  }
  return counts;
}

std::vector<Meta> MakeMeta(const Options& o) {
  std::vector<Meta> meta(o.count);
  Rng r(o.seed);
  uint32_t umsgid = 0;
  for (uint64_t i = 0; i < o.count; ++i) {
    Meta& m = meta[i];
    umsgid += r.Chance(0.02) ? 2 + r.Below(20) : 1;  // deleted messages leave gaps
    m.umsgid = umsgid;
    m.author = r.Below(kAuthors);
    m.msgid_of = static_cast<uint32_t>(i);
    if (i > 0 && r.Chance(o.dup_share)) {
      uint32_t k = static_cast<uint32_t>(i - 1 - r.Below(static_cast<uint32_t>(std::min<uint64_t>(i, 200))));
      m.msgid_of = meta[k].msgid_of;
    }
    if (i == 0 || r.Chance(o.root_share)) {
      m.parent = -1;
      m.topic = static_cast<uint32_t>(i);
    } else if (r.Chance(o.missing_share)) {
      m.parent = -2;
      m.topic = static_cast<uint32_t>(i);
    } else {
      double window = static_cast<double>(std::min<uint64_t>(i, 20000));
      uint64_t distance = static_cast<uint64_t>(std::exp(r.Unit() * std::log(window + 1.0)));
      if (distance < 1) distance = 1;
      if (distance > i) distance = i;
      uint32_t k = static_cast<uint32_t>(i - distance);
      // Some answer the first message of the thread instead, which gives
      // thread starts with dozens of answers.
      if (r.Chance(0.08)) k = meta[k].topic;
      m.parent = static_cast<int32_t>(k);
      // Now and then an answer changes the subject.
      m.topic = r.Chance(0.03) ? static_cast<uint32_t>(i) : meta[k].topic;
    }
  }
  return meta;
}

// Permutations of 0..n-1: in order, shuffled, or in order with one in ten
// swapped with a random other (frames reused after deletions).
std::vector<uint32_t> MakeOrder(uint64_t n, int kind, uint64_t seed) {
  std::vector<uint32_t> order(n);
  for (uint64_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(k);
  Rng r(seed);
  if (kind == 1) {
    for (uint64_t k = n; k > 1; --k) std::swap(order[k - 1], order[r.Below(static_cast<uint32_t>(k))]);
  } else if (kind == 2) {
    for (uint64_t k = 0; k < n; ++k) {
      if (r.Chance(0.05)) std::swap(order[k], order[r.Below(static_cast<uint32_t>(n))]);
    }
  }
  return order;
}

class TextMaker {
 public:
  TextMaker(const Options& o, const std::vector<Meta>& meta, const std::vector<Author>& authors)
      : o_(o), meta_(meta), authors_(authors) {}

  void AppendMsgid(std::string* out, uint32_t i) const {
    const Meta& m = meta_[meta_[i].msgid_of];
    const Author& a = authors_[m.author];
    uint64_t serial = Mix(o_.seed, meta_[i].msgid_of, 1);
    char buffer[96];
    if (a.angle) {
      std::snprintf(buffer, sizeof buffer, "<%08" PRIx64 ".%u@%s>", serial >> 32,
                    meta_[i].msgid_of, kDomains[a.domain]);
    } else {
      std::snprintf(buffer, sizeof buffer, "%s %08" PRIx64, a.address, serial & 0xFFFFFFFFu);
    }
    out->append(buffer);
  }

  // The id of an answered message that is not in the base: in a Jam base
  // now and then one of the deleted messages.
  void AppendMissingId(std::string* out, uint32_t i) const {
    if (ghost_answered_ != nullptr && (*ghost_answered_)[i] >= 0) {
      AppendGhostId(out, static_cast<uint32_t>((*ghost_answered_)[i]));
      return;
    }
    uint64_t r = Mix(o_.seed, i, 2);
    const Author& a = authors_[r % kAuthors];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %08" PRIx64, a.address, r >> 32);
    out->append(buffer);
  }

  // The MSGID of the g-th deleted message of a Jam base.
  void AppendGhostId(std::string* out, uint32_t g) const {
    uint64_t r = Mix(o_.seed, g, 6);
    const Author& a = authors_[r % kAuthors];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %08" PRIx64, a.address, r >> 32);
    out->append(buffer);
  }

  // For each message, the deleted message it answers instead of a missing
  // one (-1: none); only a Jam base has them.
  void set_ghost_answered(const std::vector<int32_t>* ghost_answered) { ghost_answered_ = ghost_answered; }

  // The control information of the g-th deleted message, which answered
  // message `parent` (-1: none) and was written by author `author`.
  void GhostControl(std::string* out, uint32_t g, int32_t parent, uint32_t author) const {
    out->assign("\x01MSGID: ");
    AppendGhostId(out, g);
    if (parent >= 0) {
      out->append("\x01REPLY: ");
      AppendMsgid(out, static_cast<uint32_t>(parent));
    }
    out->append("\x01PID: ");
    out->append(Pick(kPids, author));
    out->append("\x01" "CHRS: ");
    out->append(Pick(kChrs, author >> 3));
    out->push_back('\0');
  }

  void Subject(std::string* out, uint32_t i, Rng& r) const {
    out->clear();
    const Meta& m = meta_[i];
    if (m.topic != i || m.parent == -2) {
      out->append(Pick(kPrefixes, r.Next()));
      if (r.Chance(0.1)) out->append(Pick(kPrefixes, r.Next()));
    }
    uint64_t t = Mix(o_.seed, m.topic, 3);
    out->append(Pick(kTopics, t));
    if ((t >> 20) % 4 != 0) {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, " #%u", m.topic);
      out->append(buffer);
    }
    if (out->size() > 72) out->resize(72);
  }

  void Control(std::string* out, uint32_t i, Rng& r) const {
    out->clear();
    const Meta& m = meta_[i];
    const Author& a = authors_[m.author];
    std::string msgid = "\x01MSGID: ";
    AppendMsgid(&msgid, i);
    std::string reply;
    if (m.parent == -2) {
      reply = "\x01REPLY: ";
      AppendMissingId(&reply, i);
    } else if (m.parent >= 0) {
      reply = "\x01REPLY: ";
      AppendMsgid(&reply, static_cast<uint32_t>(m.parent));
    }
    char pid[64];
    std::snprintf(pid, sizeof pid, "\x01PID: %s", Pick(kPids, m.author));
    char tz[32];
    std::snprintf(tz, sizeof tz, "\x01TZUTC: %s%02u00", a.address[0] == '1' ? "-" : "", 1 + m.author % 5);
    char chrs[32];
    std::snprintf(chrs, sizeof chrs, "\x01" "CHRS: %s", Pick(kChrs, m.author >> 3));
    switch (r.Below(10)) {
      case 0:  // reader that puts its own lines first
        *out += pid;
        *out += msgid;
        *out += reply;
        *out += chrs;
        *out += tz;
        break;
      case 1:
        *out += chrs;
        *out += tz;
        *out += reply;
        *out += msgid;
        *out += pid;
        break;
      case 2:
        *out += reply;
        *out += msgid;
        *out += pid;
        *out += tz;
        break;
      default:
        *out += msgid;
        *out += reply;
        *out += pid;
        *out += tz;
        *out += chrs;
        break;
    }
    out->push_back('\0');
  }

  void Text(std::string* out, uint32_t i, Rng& r) const {
    out->clear();
    const Meta& m = meta_[i];
    // Lengths from about 150 bytes to 6 KB, most between 300 and 1500.
    double len = std::exp(std::log(600.0) + 0.7 * (r.Unit() + r.Unit() + r.Unit() - 1.5) * 2.0);
    size_t target = static_cast<size_t>(std::min(6000.0, std::max(150.0, len)));
    if (m.parent >= 0) {
      out->append("Hello ");
      out->append(authors_[meta_[m.parent].author].name);
      out->append("!\r\r");
    } else {
      out->append("Hello All!\r\r");
    }
    size_t line = 0;
    bool quoting = m.parent >= 0;
    while (out->size() < target) {
      if (line == 0 && quoting) out->append(" > ");
      const char* w = Pick(kWords, r.Next());
      out->append(w);
      line += std::strlen(w) + 1;
      if (line > 60 + r.Below(15)) {
        out->append(r.Chance(0.15) ? ".\r\r" : "\r");
        line = 0;
        if (quoting && r.Chance(0.3)) quoting = false;
      } else {
        out->push_back(' ');
      }
    }
    const Author& a = authors_[m.author];
    out->append("\r\r--- ");
    out->append(Pick(kPids, m.author));
    out->append("\r * Origin: Somewhere in FidoNet (");
    out->append(a.address);
    out->append(")\rSEEN-BY: 5020/1 5020/52 5020/100 5020/545 5020/758 5020/1042\r\x01PATH: 5020/1 52\r");
  }

 private:
  const Options& o_;
  const std::vector<Meta>& meta_;
  const std::vector<Author>& authors_;
  const std::vector<int32_t>* ghost_answered_ = nullptr;
};

// One message number of a Jam base: a live message of the mix or a
// deleted one.
struct JamSlot {
  uint32_t message;    // arrival number, or g for the g-th deleted message
  int32_t parent;      // a deleted message: the arrival number it answered (-1 none)
  JamStreamDeleted deleted;
};

// Lays runs of one to three deleted messages between the live ones, each
// answering a recent message; a share of the answers to missing messages
// answer one of the recent deleted ones instead (ghost_answered), each
// deleted message at most once.
std::vector<JamSlot> MakeJamSlots(const Options& o, const std::vector<Meta>& meta,
                                  std::vector<int32_t>* ghost_answered) {
  Rng r(o.seed * 41 + 3);
  std::vector<JamSlot> slots;
  slots.reserve(static_cast<size_t>(o.count + o.count / 16 + 16));
  ghost_answered->assign(o.count, -1);
  uint32_t ghosts = 0;
  std::vector<bool> answered;
  for (uint64_t i = 0; i < o.count; ++i) {
    if (r.Chance(o.deleted_share)) {
      const uint32_t run = 1 + r.Below(3);
      for (uint32_t k = 0; k < run; ++k) {
        int32_t parent = -1;
        if (i > 0 && !r.Chance(0.2)) {
          parent = static_cast<int32_t>(i - 1 - r.Below(static_cast<uint32_t>(std::min<uint64_t>(i, 50))));
        }
        // Two in three killed through the message base library, the rest
        // deleted by a reader that keeps the index record.
        const JamStreamDeleted how = r.Below(3) == 0 ? JamStreamDeleted::kAttribute : JamStreamDeleted::kIndex;
        slots.push_back({ghosts++, parent, how});
        answered.push_back(false);
      }
    }
    // Each deleted message is answered at most once, so that no two live
    // messages share a REPLY that the Squish base gives them apart: the
    // Reply chains stay those of the Squish base.
    if (meta[i].parent == -2 && ghosts > 0 && r.Chance(0.3)) {
      const uint32_t g = ghosts - 1 - r.Below(std::min<uint32_t>(ghosts, 20));
      if (!answered[g]) {
        answered[g] = true;
        (*ghost_answered)[i] = static_cast<int32_t>(g);
      }
    }
    slots.push_back({static_cast<uint32_t>(i), 0, JamStreamDeleted::kNo});
  }
  return slots;
}

// How a message's ids are stored in a Jam base.
enum class JamKeyForm {
  kSubfields,   // MSGID and REPLY subfields (what the library writes)
  kKludges,     // "MSGID: ..." and "REPLY: ..." as plain kludge subfields
  kEmptyReply,  // as kSubfields, and an empty "REPLY: " kludge subfield
};

// Turns a message as the Squish generator makes it (control information,
// text with SEEN-BY and PATH at its end) into Jam subfields and text.
class JamMessageMaker {
 public:
  void Build(std::string_view from, std::string_view to, std::string_view subject,
             std::string_view control, std::string_view text, JamKeyForm form) {
    arena_.clear();
    parts_.clear();
    Add(kJamSubfieldSender, from);
    Add(kJamSubfieldReceiver, to);
    Add(kJamSubfieldSubject, subject);
    // Control lines, each "\x01NAME: value", up to the zero byte.
    size_t end = control.find('\0');
    if (end == std::string_view::npos) end = control.size();
    size_t p = 0;
    while (p < end) {
      size_t next = control.find('\x01', p + 1);
      if (next == std::string_view::npos || next > end) next = end;
      std::string_view line = control.substr(p, next - p);
      if (!line.empty() && line[0] == '\x01') line.remove_prefix(1);
      AddKludge(line, form);
      if (form == JamKeyForm::kEmptyReply && line.substr(0, 7) == "MSGID: ") {
        Add(kJamSubfieldKludge, "REPLY: ");
      }
      p = next;
    }
    // The text up to SEEN-BY; the lines from there on become subfields.
    size_t tail = text.find("\rSEEN-BY: ");
    tail = tail == std::string_view::npos ? text.size() : tail + 1;
    text_ = text.substr(0, tail);
    while (tail < text.size()) {
      size_t eol = text.find('\r', tail);
      if (eol == std::string_view::npos) eol = text.size();
      std::string_view line = text.substr(tail, eol - tail);
      if (line.substr(0, 9) == "SEEN-BY: ") {
        Add(kSeenBy, line.substr(9));
      } else if (line.substr(0, 7) == "\x01PATH: ") {
        Add(kPath, line.substr(7));
      } else if (!line.empty() && line[0] == '\x01') {
        AddKludge(line.substr(1), form);
      }
      tail = eol + 1;
    }
    subfields_.clear();
    for (const Part& part : parts_) {
      subfields_.push_back({part.lo_id, std::string_view(arena_).substr(part.offset, part.length)});
    }
  }

  const JamStreamSubfield* subfields() const { return subfields_.data(); }
  size_t subfield_count() const { return subfields_.size(); }
  std::string_view text() const { return text_; }

 private:
  static constexpr uint16_t kPid = 7;
  static constexpr uint16_t kSeenBy = 2001;
  static constexpr uint16_t kPath = 2002;
  static constexpr uint16_t kTzutc = 2004;

  struct Part {
    uint16_t lo_id;
    size_t offset;
    size_t length;
  };

  void Add(uint16_t lo_id, std::string_view data) {
    parts_.push_back({lo_id, arena_.size(), data.size()});
    arena_.append(data.data(), data.size());
  }

  // One kludge line without its 0x01: the kludges that have their own
  // subfield lose their name, the others keep the whole line.
  void AddKludge(std::string_view line, JamKeyForm form) {
    const bool keys_as_kludges = form == JamKeyForm::kKludges;
    if (line.substr(0, 7) == "MSGID: " && !keys_as_kludges) {
      Add(kJamSubfieldMsgid, line.substr(7));
    } else if (line.substr(0, 7) == "REPLY: " && !keys_as_kludges) {
      Add(kJamSubfieldReply, line.substr(7));
    } else if (line.substr(0, 5) == "PID: ") {
      Add(kPid, line.substr(5));
    } else if (line.substr(0, 7) == "TZUTC: ") {
      Add(kTzutc, line.substr(7));
    } else if (!line.empty()) {
      Add(kJamSubfieldKludge, line);
    }
  }

  std::string arena_;
  std::vector<Part> parts_;
  std::vector<JamStreamSubfield> subfields_;
  std::string_view text_;
};

// Unix seconds: the base was created a day before the first message.
constexpr uint32_t kJamFirstDate = 1700000000u;

struct JamCounts {
  uint64_t deleted_by_index = 0, deleted_by_attribute = 0, ghost_answers = 0, kludge_keys = 0,
           empty_replies = 0;
};

int WriteJam(const Options& o, const std::vector<Meta>& meta, const std::vector<Author>& authors,
             const char* path) {
  std::vector<int32_t> ghost_answered;
  const std::vector<JamSlot> slots = MakeJamSlots(o, meta, &ghost_answered);
  if (slots.size() > 0xFFFFFFFFull - o.first_number) {
    std::fprintf(stderr, "genbase: message numbers past 2^32\n");
    return 2;
  }
  const std::vector<uint32_t> file_order = MakeOrder(slots.size(), o.frames, o.seed * 31 + 1);
  JamStreamWriter writer;
  if (!writer.Open(path, static_cast<uint32_t>(slots.size()), o.first_number)) {
    std::fprintf(stderr, "genbase: cannot create %s.jhr / .jdx / .jdt\n", path);
    return 1;
  }
  TextMaker maker(o, meta, authors);
  maker.set_ghost_answered(&ghost_answered);
  JamMessageMaker jam;
  JamCounts counts;
  std::string control, subject, text;
  uint64_t control_bytes = 0, text_bytes = 0;
  for (uint32_t slot_number : file_order) {
    const JamSlot& slot = slots[slot_number];
    JamStreamMessage m;
    m.number = o.first_number + slot_number;
    m.deleted = slot.deleted;
    m.date_written = kJamFirstDate + slot_number * 37u;
    std::string_view from, to;
    JamKeyForm form = JamKeyForm::kSubfields;
    if (slot.deleted == JamStreamDeleted::kNo) {
      const uint32_t i = slot.message;
      // The same bytes as the message's Squish frame.
      Rng r(Mix(o.seed, i, 4));
      maker.Control(&control, i, r);
      maker.Subject(&subject, i, r);
      maker.Text(&text, i, r);
      from = authors[meta[i].author].name;
      to = meta[i].parent >= 0 ? authors[meta[meta[i].parent].author].name : "All";
      Rng k(Mix(o.seed, i, 7));
      if (k.Chance(o.kludge_key_share)) {
        form = JamKeyForm::kKludges;
        ++counts.kludge_keys;
      } else if (meta[i].parent == -1 && k.Chance(o.empty_reply_share)) {
        form = JamKeyForm::kEmptyReply;
        ++counts.empty_replies;
      }
      counts.ghost_answers += ghost_answered[i] >= 0;
      m.date_processed = m.date_written + 300 + k.Below(7200);
    } else {
      Rng r(Mix(o.seed, slot.message, 8));
      const uint32_t author = r.Below(kAuthors);
      maker.GhostControl(&control, slot.message, slot.parent, author);
      subject = "Re: ";
      if (slot.parent >= 0) {
        std::string parent_subject;
        Rng pr(Mix(o.seed, static_cast<uint32_t>(slot.parent), 4));
        maker.Subject(&parent_subject, static_cast<uint32_t>(slot.parent), pr);
        subject += parent_subject;
        if (subject.size() > 72) subject.resize(72);
      } else {
        subject = Pick(kTopics, r.Next());
      }
      maker.Text(&text, slot.parent >= 0 ? static_cast<uint32_t>(slot.parent) : 0, r);
      from = authors[author].name;
      to = slot.parent >= 0 ? authors[meta[slot.parent].author].name : "All";
      m.date_processed = m.date_written + 300 + r.Below(7200);
      ++(slot.deleted == JamStreamDeleted::kIndex ? counts.deleted_by_index : counts.deleted_by_attribute);
    }
    jam.Build(from, to, subject, control, text, form);
    m.receiver = to;
    m.subfields = jam.subfields();
    m.subfield_count = jam.subfield_count();
    m.text = jam.text();
    control_bytes += control.size();
    text_bytes += m.text.size();
    if (!writer.AddMessage(m)) {
      std::fprintf(stderr, "genbase: write error in %s.jhr / .jdt\n", path);
      return 1;
    }
  }
  // Written in one session of the message base library: it creates a base
  // with ModCounter 1 and adds 1 when it closes a base it wrote to.
  if (!writer.Finish(kJamFirstDate - 86400u, 2)) {
    std::fprintf(stderr, "genbase: write error in %s\n", path);
    return 1;
  }
  if (!o.quiet) {
    const ThreadCounts threads = CountThreads(meta);
    const uint64_t roots = threads.roots, missing = threads.missing, dupes = threads.dupes;
    std::printf("genbase: %" PRIu64 " live Jam messages (%" PRIu64 " thread starts, %" PRIu64
                " answers to missing messages, %" PRIu64 " of them to deleted ones, %" PRIu64
                " repeated MSGIDs, %" PRIu64 " with MSGID and REPLY as kludges, %" PRIu64
                " empty REPLY kludges), %" PRIu64 " deleted (%" PRIu64 " in the index, %" PRIu64
                " by attribute), control %" PRIu64 " bytes, text %" PRIu64 " bytes\n",
                o.count, roots, missing, counts.ghost_answers, dupes, counts.kludge_keys,
                counts.empty_replies, counts.deleted_by_index + counts.deleted_by_attribute,
                counts.deleted_by_index, counts.deleted_by_attribute, control_bytes, text_bytes);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: genbase [options] PATH   (writes PATH.SQD and PATH.SQI)\n"
               "       genbase --jam [options] PATH   (writes PATH.jhr, PATH.jdx, PATH.jdt)\n"
               "  -n N                number of messages (default 10000, at most 4000000)\n"
               "  --seed S            generator seed (default 1)\n"
               "  --frames ORDER      frame order in the data file: seq, shuffle, mixed\n"
               "  --index ORDER       order of the index records: seq, shuffle, mixed\n"
               "  --frame-header N    frame_header_size (default 28)\n"
               "  --roots P           share of thread starts (default 0.15)\n"
               "  --missing P         share of answers to missing messages (default 0.04)\n"
               "  --dupes P           share of repeated MSGIDs (default 0.005)\n"
               "  --angle P           share of authors with <local@domain> ids (default 0.03)\n"
               "  -q                  no statistics\n"
               "Jam bases (the index is in number order; --index does not apply):\n"
               "  --jam               write a Jam base of the same live messages\n"
               "  --first-number N    BaseMsgNum (default 1)\n"
               "  --deleted P         chance of 1 to 3 deleted messages before a message (default 0.02)\n"
               "  --kludge-keys P     share with MSGID and REPLY as plain kludges (default 0.002)\n"
               "  --empty-reply P     share of thread starts with an empty REPLY kludge (default 0.003)\n");
  return 2;
}

bool ParseOrder(const char* s, int* kind) {
  if (std::strcmp(s, "seq") == 0) *kind = 0;
  else if (std::strcmp(s, "shuffle") == 0) *kind = 1;
  else if (std::strcmp(s, "mixed") == 0) *kind = 2;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "-n" && has_value) o.count = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--seed" && has_value) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--frames" && has_value) { if (!ParseOrder(argv[++i], &o.frames)) return Usage(); }
    else if (a == "--index" && has_value) { if (!ParseOrder(argv[++i], &o.index)) return Usage(); }
    else if (a == "--frame-header" && has_value) o.frame_header_size = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--roots" && has_value) o.root_share = std::atof(argv[++i]);
    else if (a == "--missing" && has_value) o.missing_share = std::atof(argv[++i]);
    else if (a == "--dupes" && has_value) o.dup_share = std::atof(argv[++i]);
    else if (a == "--angle" && has_value) o.angle_share = std::atof(argv[++i]);
    else if (a == "-q") o.quiet = true;
    else if (a == "--jam") o.jam = true;
    else if (a == "--first-number" && has_value) o.first_number = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--deleted" && has_value) o.deleted_share = std::atof(argv[++i]);
    else if (a == "--kludge-keys" && has_value) o.kludge_key_share = std::atof(argv[++i]);
    else if (a == "--empty-reply" && has_value) o.empty_reply_share = std::atof(argv[++i]);
    else if (a[0] != '-' && path == nullptr) path = argv[i];
    else return Usage();
  }
  if (path == nullptr || o.count > 4000000 || o.frame_header_size < 28 || o.frame_header_size > 4096 ||
      o.first_number == 0) {
    return Usage();
  }

  std::vector<Author> authors = MakeAuthors(o);
  std::vector<Meta> meta = MakeMeta(o);
  if (o.jam) return WriteJam(o, meta, authors, path);
  std::vector<uint32_t> frame_order = MakeOrder(o.count, o.frames, o.seed * 31 + 1);
  std::vector<uint32_t> index_messages = MakeOrder(o.count, o.index, o.seed * 37 + 2);

  SquishStreamWriter writer;
  if (!writer.Open(path, static_cast<uint32_t>(o.count), static_cast<uint16_t>(o.frame_header_size))) {
    std::fprintf(stderr, "genbase: cannot create %s.SQD / %s.SQI\n", path, path);
    return 1;
  }
  TextMaker maker(o, meta, authors);
  std::string control, subject, text;
  std::vector<uint32_t> added_as(o.count);
  uint64_t control_bytes = 0, text_bytes = 0;
  for (uint64_t f = 0; f < o.count; ++f) {
    uint32_t i = frame_order[f];
    added_as[i] = static_cast<uint32_t>(f);
    // Each message's bytes depend only on the seed and its arrival number,
    // not on where its frame lands.
    Rng r(Mix(o.seed, i, 4));
    maker.Control(&control, i, r);
    maker.Subject(&subject, i, r);
    maker.Text(&text, i, r);
    StreamMessage sm;
    sm.umsgid = meta[i].umsgid;
    sm.control = control;
    sm.subject = subject;
    sm.text = text;
    sm.from = authors[meta[i].author].name;
    sm.to = meta[i].parent >= 0 ? authors[meta[meta[i].parent].author].name : "All";
    sm.date_written = 0x5A000000u + i / 64;
    sm.frame_slack = r.Chance(0.05) ? r.Below(256) : 0;
    control_bytes += control.size();
    text_bytes += text.size();
    if (!writer.AddFrame(sm)) {
      std::fprintf(stderr, "genbase: write error in %s.SQD\n", path);
      return 1;
    }
  }
  std::vector<uint32_t> index_order(o.count);
  for (uint64_t k = 0; k < o.count; ++k) index_order[k] = added_as[index_messages[k]];
  if (!writer.Finish(index_order)) {
    std::fprintf(stderr, "genbase: write error in %s\n", path);
    return 1;
  }
  if (!o.quiet) {
    const ThreadCounts threads = CountThreads(meta);
    const uint64_t roots = threads.roots, missing = threads.missing, dupes = threads.dupes;
    std::printf("genbase: %" PRIu64 " messages (%" PRIu64 " thread starts, %" PRIu64
                " answers to missing messages, %" PRIu64 " repeated MSGIDs), control %" PRIu64
                " bytes, text %" PRIu64 " bytes\n",
                o.count, roots, missing, dupes, control_bytes, text_bytes);
  }
  return 0;
}
