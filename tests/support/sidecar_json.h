// A small JSON reader for the fixture sidecars (<base>.json): objects,
// arrays, strings (with \uXXXX escapes below 0x10000 as UTF-8), numbers,
// true, false and null. Enough to pick expectations out of a sidecar.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member of an object, or null when absent (or not an object).
  const JsonValue* Find(const std::string& name) const;
  bool is_null() const { return kind == Kind::kNull; }
  int64_t AsInt() const { return static_cast<int64_t>(number); }
};

// Parses the whole text into *out. False (with a short reason in *error)
// when the text is not one well-formed JSON value.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

// Reads and parses a file; false with a reason on any failure.
bool ReadJsonFile(const std::string& path, JsonValue* out, std::string* error);
