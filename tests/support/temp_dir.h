// A fresh folder in the system's folder for temporary files (/tmp, or
// TMPDIR; on Windows the user's Temp folder) for one test, removed with
// everything in it when the owner goes away.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // path(), the system's separator, then name
  std::string File(const std::string& name) const { return path_ + kSeparator + name; }

#if defined(_WIN32)
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

 private:
  std::string path_;
};

// Copies one file; false on an error.
bool CopyFile(const std::string& from, const std::string& to);

// Appends bytes to a file (creating it); false on an error.
bool AppendFileBytes(const std::string& path, const std::string& bytes);

// A fresh folder in the temporary files' folder whose name begins with
// prefix; it stays when the test ends. Empty when none could be made.
std::string MakeTempFolder(const std::string& prefix);

// Makes one folder (its parent must exist); false when it cannot, also
// when something of that name exists.
bool MakeFolder(const std::string& path);
