#include "support/temp_dir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "support/squish_writer.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/tervolan-test-XXXXXX";
  if (mkdtemp(name) != nullptr) path_ = name;
}

TempDir::~TempDir() {
  if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool CopyFile(const std::string& from, const std::string& to) {
  FILE* probe = fopen(from.c_str(), "rb");
  if (probe == nullptr) return false;
  fclose(probe);
  return WriteFileBytes(to, ReadFileBytes(from));
}
