// The message ids the property tests write: one id in a chosen form, so
// that equal forms of one id must give one key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

inline std::string Hex8(uint32_t v, bool upper) {
  char buf[16];
  std::snprintf(buf, sizeof buf, upper ? "%08X" : "%08x", v);
  return buf;
}

struct Id {
  int form = 0;  // 0 plain, 1 plain with a domain suffix, 2 angle brackets
  uint32_t node = 0;
  uint32_t serial = 0;
  std::string Text(std::mt19937* rng) const {
    const std::string address = "2:5020/" + std::to_string(node);
    switch (form) {
      case 0: {
        // Upper- or lower-case digits, leading zeros or not: the same key.
        std::string s = Hex8(serial, (*rng)() % 2 == 0);
        if ((*rng)() % 3 == 0) s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
        return address + " " + s;
      }
      case 1:
        return address + "@fidonet " + Hex8(serial, false);
      default:
        return "<" + std::to_string(serial) + "." + std::to_string(node) + "@gate.example>";
    }
  }
};
