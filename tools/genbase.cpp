// genbase: writes a large synthetic Squish base for benchmarks, the same
// bytes for the same options and seed.
//
//   genbase [options] PATH        writes PATH.SQD and PATH.SQI
//
// The messages arrive in umsgid order. Most of them answer an earlier one,
// picked with a bias towards recent messages, so threads get every fan-out
// and depth; a share answers messages that are not in the base, and a few
// repeat an earlier message's MSGID. The control information carries MSGID,
// REPLY, PID, TZUTC and CHRS lines in varying order, mostly with plain
// FidoNet ids, a few with <local@domain> ids. Frames and index records can
// be shuffled independently. All link words are 0 (an unlinked base).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

  void AppendMissingId(std::string* out, uint32_t i) const {
    uint64_t r = Mix(o_.seed, i, 2);
    const Author& a = authors_[r % kAuthors];
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %08" PRIx64, a.address, r >> 32);
    out->append(buffer);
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
};

int Usage() {
  std::fprintf(stderr,
               "usage: genbase [options] PATH   (writes PATH.SQD and PATH.SQI)\n"
               "  -n N                number of messages (default 10000, at most 4000000)\n"
               "  --seed S            generator seed (default 1)\n"
               "  --frames ORDER      frame order in the data file: seq, shuffle, mixed\n"
               "  --index ORDER       order of the index records: seq, shuffle, mixed\n"
               "  --frame-header N    frame_header_size (default 28)\n"
               "  --roots P           share of thread starts (default 0.15)\n"
               "  --missing P         share of answers to missing messages (default 0.04)\n"
               "  --dupes P           share of repeated MSGIDs (default 0.005)\n"
               "  --angle P           share of authors with <local@domain> ids (default 0.03)\n"
               "  -q                  no statistics\n");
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
    else if (a[0] != '-' && path == nullptr) path = argv[i];
    else return Usage();
  }
  if (path == nullptr || o.count > 4000000 || o.frame_header_size < 28 || o.frame_header_size > 4096) {
    return Usage();
  }

  std::vector<Author> authors = MakeAuthors(o);
  std::vector<Meta> meta = MakeMeta(o);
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
    uint64_t roots = 0, missing = 0, dupes = 0;
    for (uint64_t i = 0; i < o.count; ++i) {
      roots += meta[i].parent == -1;
      missing += meta[i].parent == -2;
      dupes += meta[i].msgid_of != i;
    }
    std::printf("genbase: %" PRIu64 " messages (%" PRIu64 " thread starts, %" PRIu64
                " answers to missing messages, %" PRIu64 " repeated MSGIDs), control %" PRIu64
                " bytes, text %" PRIu64 " bytes\n",
                o.count, roots, missing, dupes, control_bytes, text_bytes);
  }
  return 0;
}
