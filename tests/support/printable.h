// Bytes shown readably in test failure messages: printable ASCII as it is,
// every other byte as <XX>.
#pragma once

#include <cstdio>
#include <string>

inline std::string Printable(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}
