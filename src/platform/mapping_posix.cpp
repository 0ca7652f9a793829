#include "platform/mapping.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <sys/mman.h>

namespace {

uint8_t* MapWholeFile(NativeHandle handle, int protection, uint64_t* length) {
  uint64_t size = 0;
  if (!PlatformFileSize(handle, &size) || size == 0 || size > SIZE_MAX) return nullptr;
  void* view = mmap(nullptr, static_cast<size_t>(size), protection, MAP_SHARED, handle, 0);
  if (view == MAP_FAILED) return nullptr;
  *length = size;
  return static_cast<uint8_t*>(view);
}

}  // namespace

uint8_t* PlatformMapWhole(NativeHandle handle, uint64_t* length) {
  return MapWholeFile(handle, PROT_READ | PROT_WRITE, length);
}

uint8_t* PlatformMapWholeReadOnly(NativeHandle handle, uint64_t* length) {
  return MapWholeFile(handle, PROT_READ, length);
}

void PlatformUnmap(uint8_t* view, uint64_t length, bool flush) {
  if (view == nullptr) return;
  if (flush) msync(view, static_cast<size_t>(length), MS_ASYNC);
  munmap(view, static_cast<size_t>(length));
}

namespace {

sigjmp_buf g_fault_jump;
const uint8_t* g_guard_begin = nullptr;
uint64_t g_guard_length = 0;
struct sigaction g_previous_bus;

void OnBusError(int sig, siginfo_t* info, void* ucontext) {
  const uint8_t* address = static_cast<const uint8_t*>(info->si_addr);
  if (g_guard_begin != nullptr && address >= g_guard_begin &&
      static_cast<uint64_t>(address - g_guard_begin) < g_guard_length) {
    siglongjmp(g_fault_jump, 1);
  }
  // Not ours: behave as if we had never been installed.
  sigaction(SIGBUS, &g_previous_bus, nullptr);
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction != nullptr) g_previous_bus.sa_sigaction(sig, info, ucontext);
  } else if (g_previous_bus.sa_handler != SIG_IGN && g_previous_bus.sa_handler != SIG_DFL) {
    g_previous_bus.sa_handler(sig);
  }
  // Returning re-executes the faulting access, now under the old disposition.
}

}  // namespace

bool PlatformRunCatchingViewFaults(const uint8_t* view, uint64_t length, void (*body)(void*), void* context) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_guard_begin = view;
  g_guard_length = length;
  if (sigaction(SIGBUS, &action, &g_previous_bus) != 0) {
    // Without the handler a shrunk file still crashes, as it would anyway.
    g_guard_begin = nullptr;
    body(context);
    return true;
  }
  bool completed;
  if (sigsetjmp(g_fault_jump, 1) == 0) {
    body(context);
    completed = true;
  } else {
    completed = false;
  }
  g_guard_begin = nullptr;
  g_guard_length = 0;
  sigaction(SIGBUS, &g_previous_bus, nullptr);
  return completed;
}
