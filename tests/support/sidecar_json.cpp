/*
 * Turns JSON text into a tree of JsonValue by recursive descent, in one pass. Value picks a method
 * by the first character; Array and Object call it again for their parts, and all of them advance
 * the shared position p_. A failure stores its reason in error_ and travels up as false, until
 * ParseDocument adds the offset. ReadJsonFile loads the bytes and leaves the rest to ParseJson.
 */
#include "support/sidecar_json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  bool ParseDocument(JsonValue* out, std::string* error) {
    bool ok = Value(out, 0);
    if (ok) {
      Skip();
      // Only white space may follow: "1 2" fails here at offset 2.
      if (p_ != s_.size()) ok = Fail("text after the value");
    }
    // The offset is where parsing stopped, which can be one past the culprit: "[1 2]" reports 4,
    // as the '2' at 3 was already taken.
    if (!ok && error != nullptr) *error = error_ + " at offset " + std::to_string(p_);
    return ok;
  }

 private:
  // Bounds the recursion and with it the stack. The outermost value has depth 0, so depth 64 still
  // parses and 65 is refused.
  static constexpr int kMaxDepth = 64;

  // Keeps the first reason and returns false, so that callers can fail in one statement.
  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  void Skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }

  bool Literal(const char* word) {
    const std::string w(word);
    // compare stops at the end of the text, so a cut-off "tru" is unequal and nothing is read past
    // the end.
    if (s_.compare(p_, w.size(), w) != 0) return Fail("bad literal");
    p_ += w.size();
    return true;
  }

  bool Value(JsonValue* out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    Skip();
    if (p_ >= s_.size()) return Fail("unexpected end");
    const char c = s_[p_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out->kind = JsonValue::Kind::kString;
      return String(&out->text);
    }
    if (c == 't' || c == 'f') {
      out->kind = JsonValue::Kind::kBool;
      out->boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out->kind = JsonValue::Kind::kNull;
      return Literal("null");
    }
    return Number(out);
  }

  // Takes what no other branch of Value claimed. strtod finds the end of the number; if it does
  // not move, there is none, which is how the ']' in "[1,]" is refused.
  bool Number(JsonValue* out) {
    const char* start = s_.c_str() + p_;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return Fail("expected a value");
    out->kind = JsonValue::Kind::kNumber;
    out->number = v;
    p_ += static_cast<size_t>(end - start);
    return true;
  }

  // Three bytes are enough, as four hex digits end at 0xFFFF. For example 0xE9 becomes C3 A9 and
  // 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Expects p_ on the opening quote and leaves it behind the closing one. Bytes outside escapes
  // are copied unchanged, so UTF-8 in the text passes through.
  bool String(std::string* out) {
    ++p_;  // the opening quote
    out->clear();
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (p_ >= s_.size()) break;
      const char e = s_[p_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          if (p_ + 4 > s_.size()) return Fail("short \\u escape");
          const std::string hex = s_.substr(p_, 4);
          char* end = nullptr;
          const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
          // All four characters must be used up: "00g1" stops after two and fails.
          if (end != hex.c_str() + 4) return Fail("bad \\u escape");
          AppendUtf8(out, static_cast<unsigned>(code));
          p_ += 4;
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  bool Array(JsonValue* out, int depth) {
    ++p_;
    out->kind = JsonValue::Kind::kArray;
    Skip();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      // The element is parsed in place. Deeper calls grow only its own items, so the pointer to
      // back() stays good throughout.
      out->items.emplace_back();
      if (!Value(&out->items.back(), depth + 1)) return false;
      Skip();
      if (p_ >= s_.size()) return Fail("unterminated array");
      const char c = s_[p_++];
      if (c == ']') return true;
      if (c != ',') return Fail("expected ',' or ']'");
    }
  }

  bool Object(JsonValue* out, int depth) {
    ++p_;
    out->kind = JsonValue::Kind::kObject;
    Skip();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      Skip();
      // A name is required after each comma too, so {"a":1,} is refused.
      if (p_ >= s_.size() || s_[p_] != '"') return Fail("expected a member name");
      std::string name;
      if (!String(&name)) return false;
      Skip();
      if (p_ >= s_.size() || s_[p_] != ':') return Fail("expected ':'");
      ++p_;
      if (!Value(&out->members[name], depth + 1)) return false;
      Skip();
      if (p_ >= s_.size()) return Fail("unterminated object");
      const char c = s_[p_++];
      if (c == '}') return true;
      if (c != ',') return Fail("expected ',' or '}'");
    }
  }

  // Not a copy: the text must outlive the parser, as it does within ParseJson.
  const std::string& s_;
  size_t p_ = 0;
  std::string error_;
};

}  // namespace

// The result points into this value's own map, so it must not be used after this value is gone or
// assigned anew.
const JsonValue* JsonValue::Find(const std::string& name) const {
  if (kind != Kind::kObject) return nullptr;
  auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

// Resets *out first, because arrays only append. After a failure *out may hold the part read so
// far.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
  *out = JsonValue();
  Parser parser(text);
  return parser.ParseDocument(out, error);
}

bool ReadJsonFile(const std::string& path, JsonValue* out, std::string* error) {
  // Binary mode keeps the bytes as they are, so offsets in errors match the file. An empty file
  // opens fine and then fails in the parser with "unexpected end".
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseJson(text.str(), out, error);
}
