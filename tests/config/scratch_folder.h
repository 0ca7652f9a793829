// A fresh temporary folder for one test, with helpers to write and read
// whole files in it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

class ScratchFolder {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Writes bytes to name (replacing it) and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string full = Path(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << bytes;
    return full;
  }

  static std::string Read(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  TempDir dir_;
};
