// Writes the seed corpora of the fuzz targets, one folder per target under
// OUTDIR, from the cases the tests use: configuration lines, control
// information, subjects, and small bases laid out by the test-support
// writer (sound ones, and the damaged forms the tests build from them).
// With FIXTURES given, the small fixture bases are added as area seeds.
//
//   fuzz_seeds OUTDIR [FIXTURES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/squish_layout.h"
#include "support/squish_writer.h"

namespace {

std::string g_out;

void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

void Seed(const char* target, int n, const std::string& bytes) {
  const std::string dir = g_out + "/" + target;
  MakeDir(dir);
  char name[32];
  std::snprintf(name, sizeof name, "/seed-%04d", n);
  const std::string path = dir + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// fuzz_config: option byte, then files split at the separator line.
void ConfigSeeds() {
  const std::string sep = "\n--next file--\n";
  const std::vector<std::string> texts = {
      "EchoArea AREA.ONE base1 -$\nEchoArea AREA.TWO base2 -$l2\n",
      "echoarea a b\r\nLOGLEVEL 9\r\nLogLevelShow\r\nLogFile tervolan.log\r\nEchoArea c d -$l4 -$\r\n",
      "LinkType Flat\nEchoArea A pa\nLinkType Subj\nEchoArea B pb\n",
      "EchoArea A pa\nLinkType Bogus\nEchoArea B pb\nEchoArea C pc -$l3\nLinkType Reply\nEchoArea D pd\n",
      "EchoArea A pa -$l1 -$l\nEchoArea B pb -$L1\nEchoArea C pc -$l5\nEchoArea D pd -$ -0\n",
      "EchoArea OnlyTag\nEchoArea\nLogLevel\nLogLevel -3x\nInclude\n",
      "Include a.cfg\nEchoArea SELF self\n",
      "Include b.cfg\nEchoArea A pa\n" + sep + "Include c.cfg\nEchoArea B pb\n" + sep +
          "Include a.cfg\nInclude missing.cfg\nEchoArea C pc\n",
      "EchoArea " + std::string(150, 'T') + " " + std::string(300, 'p') + " -$\n",
      "LogFile " + std::string(600, 'L') + "\nEchoArea x y\n",
      " \tabc\tdef  \r\n" + std::string(5000, 'k') + "\n",
      "EchoArea A\x01\x80\xff p\x00q -$\n",
      "EchoArea b pb\nEchoArea A pa\nEchoArea a pa2\n" + sep + "A\n  b trailing text\nA\n",
  };
  int n = 0;
  for (const std::string& t : texts) {
    Seed("fuzz_config", n++, std::string(1, '\0') + t);
    Seed("fuzz_config", n++, std::string(1, '\x11') + t);  // -$, narrowed by b.cfg
  }
  Seed("fuzz_config", n++, std::string(1, '\x04') + texts[2]);  // -t override
}

// fuzz_kludges: tag length, tag, control information.
void KludgeSeeds() {
  const std::vector<std::string> controls = {
      "\x01MSGID: 1:23/45.6 1234abcd",
      "\x01MSGID: 1:23/45@net 1234abcd",
      "\x01REPLY: 1:2/3 5\x01MSGID: 1:2/4 6\x01REPLY: 9:9/9 9",
      "\x01MSGID:1:2/3 7",
      "\x01MSGID: 1:2/3  \t 7",
      "\x01MSGID: 1:2/3\t12345678\r",
      "\x01MSGID: 1:2/3\x01REPLY: 1:2/3 8",
      "\x01MSGID: 1:2/3 123456789",
      std::string("\x01MSGID: 1:2/3 1\0", 16),
      "\x01MSGID: 1:2/3 GHzz",
      "\x01MSGID: 123456789012345678901234567890 ab",
      "\x01MSGID: <abc@xyz>",
      "\x01MSGID: <abc>",
      "\x01MSGID: <>",
      "\x01MSGID: <a@b>\x01REPLY: 1:2/3 5",
      "\x01MSGID: <a@b> \x01REPLY: 1:2/3 5",
      "\x01MSGID: 1:2/3 1234\r\x01REPLY: <loc",
      "\x01MSGID: 1:2/3 12\x01MSGID: 1:2/4 34",
      "\x01Msgid: 1:2/3 1234",
      "\x01\x01MSGID: 1:2/3 12",
      "\x01PID: x\x01MSGID: 2:5020/1234.5 1a2b3c4d\x01REPLY: 2:5020/1 00000001\x01TZUTC: 0100",
      "\x01MSGID: a<b@c<d@e>",
  };
  const std::vector<std::string> tags = {"AREA", "", "R50.SYSOP", std::string(99, 'Z')};
  int n = 0;
  for (const std::string& c : controls) {
    for (size_t t = 0; t < 2; ++t) {
      const std::string& tag = tags[(n + t) % tags.size()];
      Seed("fuzz_kludges", n++, std::string(1, static_cast<char>(tag.size())) + tag + c);
    }
  }
}

// fuzz_subject: the field itself.
void SubjectSeeds() {
  const std::vector<std::string> subjects = {
      "Re: Re^2: hello  world  ",
      "Re:Re[3]: x",
      "Fwd: Re: x",
      "Re x",
      "Re^: y",
      "Re[3] x",
      "Hello",
      "Ha: \xe0\xe1\xe3 test \x8d\xa0\xa5\xae\xe5",
      "\xe1\xe1 \xe0",
      "   \t\r\n lead",
      std::string("Re\0", 3),
      std::string(72, 'A'),
      std::string(71, 'B') + "R",
      std::string(70, 'C') + "Re",
      std::string(30, ' ') + std::string(30, 'x') + std::string(12, ' '),
      "a b c d e f g h i j k l m n o p q r s t u v w x y z",
      "rE:RE^12:re[7]:  Subject",
  };
  int n = 0;
  for (const std::string& s : subjects) Seed("fuzz_subject", n++, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [FIXTURES]\n");
    return 2;
  }
  g_out = argv[1];
  MakeDir(g_out);
  ConfigSeeds();
  KludgeSeeds();
  SubjectSeeds();
  return 0;
}
