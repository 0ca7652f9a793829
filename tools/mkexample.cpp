// mkexample: writes the small example bases of examples/bases.
//
//   mkexample OUTDIR
//
// Three echo areas, nothing linked yet:
//   general  threads by MSGID/REPLY, one answer to a message that is gone
//   sysop    a deeper MSGID/REPLY tree (linked as TimEd in the example)
//   chat     no MSGID lines at all, threads only by their "Re:" subjects
// The output is the same on every run, so the committed copies can be
// checked against a fresh one.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/squish_writer.h"

namespace {

// Fields of the message header that the writer leaves empty.
constexpr size_t kFromOffset = 4;
constexpr size_t kToOffset = 40;
constexpr size_t kNameSize = 36;
constexpr size_t kFtscDateOffset = 218;
constexpr size_t kFtscDateSize = 20;

struct Post {
  const char* from;
  const char* to;
  const char* date;     // "DD Mon YY  HH:MM:SS"
  const char* address;  // origin address of the MSGID
  unsigned serial;      // MSGID serial, 0 for no MSGID line
  int parent;           // index of the post this answers, -1 for none
  const char* subject;
  const char* text;
};

std::string MsgId(const Post& post) {
  char id[64];
  std::snprintf(id, sizeof id, "%s %08x", post.address, post.serial);
  return id;
}

// Builds the base and fills in the names and dates.
bool WriteArea(const std::string& path, const std::vector<Post>& posts, const char* reply_to_missing) {
  TestBase base;
  for (size_t i = 0; i < posts.size(); ++i) {
    const Post& post = posts[i];
    TestMessage m;
    m.umsgid = static_cast<uint32_t>(i + 1);
    if (post.serial != 0) {
      m.control = "\x01MSGID: " + MsgId(post);
      if (post.parent >= 0) m.control += "\x01REPLY: " + MsgId(posts[post.parent]);
      else if (reply_to_missing != nullptr && i == posts.size() - 1)
        m.control += std::string("\x01REPLY: ") + reply_to_missing;
      m.control += "\x01PID: mkexample 1.0";
    }
    m.subject = post.subject;
    m.text = std::string(post.text) + "\r\r--- mkexample\r * Origin: Example Point (" + post.address + ")\r";
    base.messages.push_back(m);
  }
  BuiltBase built = BuildBase(base);
  for (size_t i = 0; i < posts.size(); ++i) {
    char* header = &built.sqd[built.header_offset[i]];
    std::strncpy(header + kFromOffset, posts[i].from, kNameSize - 1);
    std::strncpy(header + kToOffset, posts[i].to, kNameSize - 1);
    std::strncpy(header + kFtscDateOffset, posts[i].date, kFtscDateSize - 1);
  }
  return WriteBase(path, built);
}

const std::vector<Post> kGeneral = {
    {"Ivan Petrov", "All", "03 Mar 26  09:12:44", "2:5020/1042", 0x65e4a001, -1, "Tossing on Linux",
     "Which tosser do you use on Linux these days?"},
    {"Anna Berg", "Ivan Petrov", "03 Mar 26  11:40:02", "2:5020/77", 0x65e4b002, 0, "Re: Tossing on Linux",
     "One that speaks Squish, runs from cron after the mailer."},
    {"Ivan Petrov", "Anna Berg", "03 Mar 26  12:05:19", "2:5020/1042", 0x65e4a003, 1, "Re: Tossing on Linux",
     "And threading? My reader shows every message on its own."},
    {"Olaf Lind", "All", "03 Mar 26  13:30:00", "2:201/330", 0x65e4c004, -1, "Point numbers",
     "How many points may a node have?"},
    {"Anna Berg", "Ivan Petrov", "03 Mar 26  14:02:51", "2:5020/77", 0x65e4b005, 2, "Re: Tossing on Linux",
     "Run a linker after tossing; it rewrites only the reply links."},
    {"Mark Stone", "Olaf Lind", "03 Mar 26  15:45:10", "1:234/5", 0x65e4d006, 3, "Re: Point numbers",
     "As many as you can feed with mail."},
    {"Olaf Lind", "Ivan Petrov", "03 Mar 26  16:20:33", "2:201/330", 0x65e4c007, 0, "Re: Tossing on Linux",
     "I toss with a shell script and a lot of hope."},
    {"Mark Stone", "All", "04 Mar 26  08:01:00", "1:234/5", 0x65e4d008, -1, "Re: Nodelist",
     "Agreed, the new nodelist came late this week."},
};

const std::vector<Post> kSysop = {
    {"Moderator", "All", "01 Mar 26  00:00:10", "2:5020/1", 0x65e10001, -1, "Rules of this area",
     "Be polite, quote little, sign with your name."},
    {"Anna Berg", "Moderator", "01 Mar 26  10:11:12", "2:5020/77", 0x65e10002, 0, "Re: Rules of this area",
     "Are tearlines counted as quoting?"},
    {"Moderator", "Anna Berg", "01 Mar 26  10:30:00", "2:5020/1", 0x65e10003, 1, "Re: Rules of this area",
     "No, only the lines that start with initials and '>'."},
    {"Ivan Petrov", "Moderator", "01 Mar 26  11:00:45", "2:5020/1042", 0x65e10004, 0,
     "Re: Rules of this area", "What about uuencoded files?"},
    {"Moderator", "Ivan Petrov", "01 Mar 26  11:15:00", "2:5020/1", 0x65e10005, 3, "Re: Rules of this area",
     "Not here; use the file echo."},
    {"Anna Berg", "Moderator", "01 Mar 26  12:00:00", "2:5020/77", 0x65e10006, 2, "Re: Rules of this area",
     "Thanks, clear now."},
    {"Olaf Lind", "Moderator", "02 Mar 26  09:09:09", "2:201/330", 0x65e10007, 0, "Re: Rules of this area",
     "May I post my point's statistics weekly?"},
};

const std::vector<Post> kChat = {
    {"Ivan Petrov", "All", "05 Mar 26  18:00:00", "2:5020/1042", 0, -1, "Weekend meeting",
     "Who comes to the meeting on Saturday?"},
    {"Anna Berg", "Ivan Petrov", "05 Mar 26  18:30:00", "2:5020/77", 0, -1, "Re: Weekend meeting",
     "Count me in."},
    {"Olaf Lind", "All", "05 Mar 26  19:00:00", "2:201/330", 0, -1, "Old modems",
     "I still have two 14400 modems, anyone?"},
    {"Mark Stone", "Ivan Petrov", "05 Mar 26  19:10:00", "1:234/5", 0, -1, "RE: Weekend meeting",
     "Too far for me, have fun."},
    {"Ivan Petrov", "Olaf Lind", "05 Mar 26  20:00:00", "2:5020/1042", 0, -1, "Re: Old modems",
     "I'll take one for the museum."},
    {"Anna Berg", "All", "05 Mar 26  21:00:00", "2:5020/77", 0, -1, "Re: Re: Weekend meeting",
     "Bring the photos from last time."},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkexample OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = WriteArea(dir + "/general", kGeneral, "2:5020/9 65e00000") && WriteArea(dir + "/sysop", kSysop, nullptr) &&
            WriteArea(dir + "/chat", kChat, nullptr);
  if (!ok) {
    std::fprintf(stderr, "mkexample: cannot write the bases in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
