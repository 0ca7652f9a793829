/*
 * Gives the fuzz targets their scratch folder, whole-file reads and writes, the abort on a failed
 * check, and the splitting of an input into choices, index and base. The folder is made on first
 * use and its path kept for the life of the process, with an exit handler to remove it.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/area_table.h"
#include "log/log.h"
#include "log/run_options.h"

namespace {

// Never deleted, so the path is still there when the exit handler runs.
std::string* g_dir = nullptr;

void RemoveScratchDir() {
  if (g_dir == nullptr) return;
  // Comes first because rmdir removes only an empty folder.
  ClearFuzzScratchDir();
  rmdir(g_dir->c_str());
}

}  // namespace

const std::string& FuzzScratchDir() {
  if (g_dir == nullptr) {
    struct stat st;
    std::string pattern = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    pattern += "/tervolan-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    g_dir = new std::string(pattern);
    std::atexit(RemoveScratchDir);
  }
  return *g_dir;
}

void ClearFuzzScratchDir() {
  const std::string& dir = FuzzScratchDir();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    // unlink fails on a folder, so rmdir tries next; a subfolder with entries stays.
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
  closedir(d);
}

void WriteFuzzFile(const std::string& path, const void* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = write(fd, p, size);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

std::string ReadFuzzFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

void FuzzCheckFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

void ResetProgramState() {
  ResetLogState();
  gRunOptions = RunOptions();
  gRunOptions.quiet = true;
}

// Needs input_size >= head, or the subtractions wrap. With head 3, 10 input bytes and a declared
// length of 20, the index gets 7 bytes and the base none.
FuzzBaseInput SplitFuzzBaseInput(const uint8_t* input, size_t input_size, size_t head, size_t length_at) {
  FuzzBaseInput split;
  const size_t declared = input[length_at] | static_cast<size_t>(input[length_at + 1]) << 8;
  split.index = input + head;
  split.index_size = std::min(declared, input_size - head);
  split.base = split.index + split.index_size;
  split.base_size = input_size - head - split.index_size;
  return split;
}

int32_t FuzzLinkType(uint8_t choice) {
  static const int32_t kTypes[4] = {kLinkTimEd, kLinkFlat, kLinkReply, kLinkSubj};
  return kTypes[choice & 3];
}
