// Links copies of the fixture bases written by an independent Squish
// implementation and compares every link word and the changed count with
// the expectations in their sidecars.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/squish_layout.h"
#include "link/kludge_scanner.h"
#include "link/reply_test_util.h"

namespace {

using reply_test::LinkFiles;
using reply_test::LinkOutcome;
using reply_test::ReadWhole;
using reply_test::ScratchDir;

// Just enough JSON for the sidecars: objects, arrays, strings, integers,
// true, false and null.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Get(const std::string& key) const {
    for (const auto& m : members) {
      if (m.first == key) return &m.second;
    }
    return nullptr;
  }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}

  bool Parse(Json* out) {
    if (!Value(out)) return false;
    Blanks();
    return pos_ == s_.size();
  }

 private:
  void Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  bool Eat(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(pos_, n, w) != 0) return false;
    pos_ += n;
    return true;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        const char e = s_[pos_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u':
            // Kept as '?': no sidecar field used here holds one.
            if (pos_ + 4 > s_.size()) return false;
            pos_ += 4;
            c = '?';
            break;
          default: c = e; break;
        }
      }
      out->push_back(c);
    }
    return Eat('"');
  }
  bool Value(Json* out) {
    Blanks();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      out->kind = Json::kObject;
      if (Eat('}')) return true;
      do {
        std::string key;
        Json value;
        if (!String(&key) || !Eat(':') || !Value(&value)) return false;
        out->members.emplace_back(std::move(key), std::move(value));
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++pos_;
      out->kind = Json::kArray;
      if (Eat(']')) return true;
      do {
        Json value;
        if (!Value(&value)) return false;
        out->items.push_back(std::move(value));
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (Word("true")) {
      out->kind = Json::kBool;
      out->number = 1;
      return true;
    }
    if (Word("false")) {
      out->kind = Json::kBool;
      return true;
    }
    if (Word("null")) return true;
    // Integers (the sidecars hold no fractions).
    size_t end = pos_;
    if (end < s_.size() && s_[end] == '-') ++end;
    while (end < s_.size() && s_[end] >= '0' && s_[end] <= '9') ++end;
    if (end == pos_) return false;
    out->kind = Json::kNumber;
    out->number = std::strtoll(s_.substr(pos_, end - pos_).c_str(), nullptr, 10);
    pos_ = end;
    return true;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

std::string FixturesDir() { return std::string(TERVOLAN_FIXTURES_DIR) + "/small"; }

struct LinkTypeCase {
  const char* name;
  int32_t value;
};
const LinkTypeCase kLinkTypes[] = {{"TimEd", 1}, {"Flat", 2}, {"Reply", 3}};

class ReplyFixturesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_.CatchReports();
    BuildKludgeTable();
  }
  void TearDown() override { ResetLogState(); }
  ScratchDir dir_;
};

TEST_P(ReplyFixturesTest, LinksAsExpected) {
  const std::string name = GetParam();
  const std::string source = FixturesDir() + "/" + name;
  std::error_code ec;
  if (!std::filesystem::exists(source + ".SQD", ec) || !std::filesystem::exists(source + ".json", ec)) {
    GTEST_SKIP() << "fixture base " << source << " not found (TERVOLAN_FIXTURES_DIR)";
  }
  Json sidecar;
  const std::string json_text = ReadWhole(source + ".json");
  ASSERT_TRUE(JsonParser(json_text).Parse(&sidecar)) << "cannot parse " << source << ".json";
  const Json* expected = sidecar.Get("expected");
  ASSERT_NE(expected, nullptr);
  const Json* tag = expected->Get("area_tag");
  ASSERT_TRUE(tag != nullptr && tag->kind == Json::kString);
  const Json* messages = sidecar.Get("messages");
  const Json* header = sidecar.Get("header");
  ASSERT_TRUE(messages != nullptr && header != nullptr && header->Get("sz_sqhdr_ofs130") != nullptr);
  const uint64_t frame_header_size = static_cast<uint64_t>(header->Get("sz_sqhdr_ofs130")->number);

  const std::string original_sqd = ReadWhole(source + ".SQD");
  const std::string original_sqi = ReadWhole(source + ".SQI");
  ASSERT_FALSE(original_sqd.empty());

  // Offsets of the link words of every indexed message.
  std::vector<std::pair<uint32_t, uint64_t>> headers;  // umsgid, header offset
  for (const Json& m : messages->items) {
    headers.emplace_back(static_cast<uint32_t>(m.Get("umsgid")->number),
                         static_cast<uint64_t>(m.Get("frame_offset")->number) + frame_header_size);
  }

  for (const LinkTypeCase& type : kLinkTypes) {
    SCOPED_TRACE(name + " " + type.name);
    const Json* by_type = expected->Get("by_link_type")->Get(type.name);
    ASSERT_NE(by_type, nullptr);
    const std::string base = dir_.path() + "/" + name + "_" + type.name;
    {
      std::ofstream(base + ".SQD", std::ios::binary) << original_sqd;
      std::ofstream(base + ".SQI", std::ios::binary) << original_sqi;
    }
    LinkOutcome out = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(out.ok) << dir_.Log();
    EXPECT_EQ(out.changed, by_type->Get("changed")->number);
    EXPECT_EQ(out.total, static_cast<int32_t>(headers.size()));

    const std::string sqd = ReadWhole(base + ".SQD");
    ASSERT_EQ(sqd.size(), original_sqd.size());
    const Json* links = by_type->Get("links");
    std::vector<bool> link_byte(sqd.size(), false);
    for (const auto& [umsgid, offset] : headers) {
      const Json* want = links->Get(std::to_string(umsgid));
      ASSERT_NE(want, nullptr) << "no expectation for umsgid " << umsgid;
      ASSERT_EQ(want->items.size(), 10u);
      for (int w = 0; w < 10; ++w) {
        const uint64_t at = offset + kReplyToOffset + 4 * w;
        const uint32_t got = Load32LE(reinterpret_cast<const uint8_t*>(sqd.data() + at));
        EXPECT_EQ(got, static_cast<uint32_t>(want->items[w].number))
            << "umsgid " << umsgid << (w == 0 ? " replyto" : " replies[" + std::to_string(w - 1) + "]");
        for (int b = 0; b < 4; ++b) link_byte[at + b] = true;
      }
    }
    for (size_t i = 0; i < sqd.size(); ++i) {
      if (!link_byte[i]) {
        ASSERT_EQ(sqd[i], original_sqd[i]) << "byte " << i << " outside the link words changed";
      }
    }

    const LinkOutcome again = LinkFiles(base, type.value, tag->text.c_str());
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(ReadWhole(base + ".SQD"), sqd);
  }
}

INSTANTIATE_TEST_SUITE_P(SmallBases, ReplyFixturesTest, ::testing::Values("TEST0", "TEST1", "TEST2", "TEST3"));

}  // namespace
