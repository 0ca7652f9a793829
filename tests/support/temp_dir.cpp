/*
 * Makes and removes the tests' temporary folders and holds small file helpers. TempDir gets its
 * folder from MakeTempFolder and deletes it in its destructor; failures come back as an empty path
 * or false.
 */
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "support/squish_writer.h"

namespace fs = std::filesystem;

std::string MakeTempFolder(const std::string& prefix) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return "";
  // A fresh name that nobody else holds: create_directory fails on one
  // that exists, so a clash only costs another try.
  std::random_device device;
  // The clock is mixed in so that the seed still varies where random_device repeats itself.
  std::mt19937_64 random(device() ^ static_cast<uint64_t>(
                                        std::chrono::steady_clock::now().time_since_epoch().count()));
  const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // The - 1 keeps the array's closing zero byte out of the 36 characters to choose from.
    for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    const fs::path candidate = base / name;
    if (fs::create_directory(candidate, error) && !error) return candidate.string();
  }
  return "";
}

TempDir::TempDir() : path_(MakeTempFolder("tervolan-test-")) {}

TempDir::~TempDir() {
  // An empty path means that no folder was made. The error_code form below keeps a failed removal
  // from throwing out of the destructor.
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

bool CopyFile(const std::string& from, const std::string& to) {
  // ReadFileBytes returns an empty string for a file it cannot open, so without this probe a
  // missing source would become an empty copy.
  FILE* probe = fopen(from.c_str(), "rb");
  if (probe == nullptr) return false;
  fclose(probe);
  return WriteFileBytes(to, ReadFileBytes(from));
}

bool AppendFileBytes(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "ab");
  if (file == nullptr) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write.
  return fclose(file) == 0 && written;
}

bool MakeFolder(const std::string& path) {
  std::error_code error;
  return fs::create_directory(path, error) && !error;
}
