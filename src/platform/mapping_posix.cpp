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

// The codes with which the kernel reports an access that failed; a SIGBUS
// sent by a process (kill, sigqueue, tgkill) carries another code, and its
// si_addr is no address.
bool IsAccessFault(int code) {
  switch (code) {
    case BUS_ADRALN:
    case BUS_ADRERR:
    case BUS_OBJERR:
#ifdef BUS_MCEERR_AR
    case BUS_MCEERR_AR:
#endif
      return true;
    default:
      return false;
  }
}

void OnBusError(int sig, siginfo_t* info, void* ucontext) {
  const uint8_t* address = static_cast<const uint8_t*>(info->si_addr);
  const bool access_fault = IsAccessFault(info->si_code);
  if (access_fault && g_guard_begin != nullptr && address >= g_guard_begin &&
      static_cast<uint64_t>(address - g_guard_begin) < g_guard_length) {
    siglongjmp(g_fault_jump, 1);
  }
  if (!access_fault) {
    // Sent: do what the disposition before ours would have done, and stay
    // installed for the faults of the view.
    if (g_previous_bus.sa_flags & SA_SIGINFO) {
      if (g_previous_bus.sa_sigaction != nullptr) g_previous_bus.sa_sigaction(sig, info, ucontext);
    } else if (g_previous_bus.sa_handler == SIG_DFL) {
      // The default action ends the process: raised again, the signal
      // arrives under it as soon as this handler returns.
      sigaction(SIGBUS, &g_previous_bus, nullptr);
      raise(SIGBUS);
    } else if (g_previous_bus.sa_handler != SIG_IGN) {
      g_previous_bus.sa_handler(sig);
    }
    return;
  }
  // A fault outside the view: behave as if we had never been installed.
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
  // A SIGBUS blocked when a fault raises it ends the process whatever the
  // handler: the program may have been started with it blocked.
  sigset_t bus;
  sigset_t previous_mask;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  sigprocmask(SIG_UNBLOCK, &bus, &previous_mask);
  bool completed;
  if (sigsetjmp(g_fault_jump, 1) == 0) {
    body(context);
    completed = true;
  } else {
    completed = false;
  }
  g_guard_begin = nullptr;
  g_guard_length = 0;
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGBUS, &g_previous_bus, nullptr);
  return completed;
}
