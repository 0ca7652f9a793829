// pagetouch: what fresh anonymous memory costs on first touch, with and
// without large pages, after the memory has lain free for a while ("cold")
// and right after another block of the same size was freed ("warm").
//
//   pagetouch [--mib N] [--pause S] [--gap MS] [--rounds K]
//
// Each round maps N MiB (default 72, the work buffer of a 1,000,000-message
// reply-chain run) four times and writes one byte to every 4 KiB page:
//   large, cold   MADV_HUGEPAGE, after S seconds (default 5) of sleep
//   large, warm   MADV_HUGEPAGE, MS milliseconds (default 0) after the
//                 cold block was unmapped
//   small, cold   no hint, after S seconds of sleep
//   small, warm   no hint, MS milliseconds after the cold block was unmapped
// and prints the milliseconds of each, then the medians over the rounds.
//
// The time is the kernel's: one page fault per page (4 KiB) or per large
// page (2 MiB), each clearing its page. On a machine that keeps its free
// memory, all four cost about the same (clearing 72 MiB at several GB/s).
// In a virtual machine whose host takes back free memory (free page
// reporting, which works on free blocks of 2 MiB and more), a large page
// that has lain free is no longer backed by the host, and clearing it
// faults on the host page by page.
//
// A tool, not the product: it uses POSIX directly.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kLargePage = 2u << 20;
constexpr size_t kPage = 4096;

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Maps bytes (at a 2 MiB boundary, so that every part can be a large page),
// touches every page, unmaps; returns the milliseconds of map and touch.
double Touch(size_t bytes, bool large) {
  const double start = NowMs();
  void* map = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    std::perror("pagetouch: mmap");
    std::exit(1);
  }
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(map) + kLargePage - 1) & ~(kLargePage - 1);
  volatile char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  if (large) madvise(const_cast<char*>(block), bytes, MADV_HUGEPAGE);
#else
  (void)large;
#endif
  for (size_t at = 0; at < bytes; at += kPage) block[at] = 1;
  const double ms = NowMs() - start;
  munmap(map, bytes + kLargePage);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 72;
  unsigned pause = 5;
  unsigned gap_ms = 0;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--mib") == 0 && has_value) {
      mib = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--pause") == 0 && has_value) {
      pause = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--gap") == 0 && has_value) {
      gap_ms = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--rounds") == 0 && has_value) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: pagetouch [--mib N] [--pause S] [--gap MS] [--rounds K]\n");
      return 2;
    }
  }
  if (mib == 0 || rounds < 1) {
    std::fprintf(stderr, "pagetouch: --mib and --rounds must be at least 1\n");
    return 2;
  }
  const size_t bytes = mib << 20;
  std::vector<double> times[4];
  std::printf("%zu MiB, %u s pause, %u ms gap; ms to map and touch every page\n", mib, pause, gap_ms);
  std::printf("round  large,cold  large,warm  small,cold  small,warm\n");
  for (int r = 1; r <= rounds; ++r) {
    double ms[4];
    for (int kind = 0; kind < 2; ++kind) {
      const bool large = kind == 0;
      sleep(pause);
      ms[2 * kind] = Touch(bytes, large);
      usleep(gap_ms * 1000u);
      ms[2 * kind + 1] = Touch(bytes, large);
    }
    std::printf("%5d", r);
    for (int k = 0; k < 4; ++k) {
      times[k].push_back(ms[k]);
      std::printf("  %10.1f", ms[k]);
    }
    std::printf("\n");
  }
  std::printf("  med");
  for (const std::vector<double>& t : times) std::printf("  %10.1f", Median(t));
  std::printf("\n");
  return 0;
}
