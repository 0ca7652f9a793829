#include "platform/mapping.h"

#include <windows.h>

#include <cstdint>

namespace {

// Maps all of an open file with the given protection and view access.
uint8_t* MapAll(NativeHandle handle, DWORD protection, DWORD access, uint64_t* length) {
  uint64_t size = 0;
  // A file of length 0 cannot be mapped (CreateFileMappingA refuses it);
  // one larger than the address space cannot be mapped whole.
  if (!PlatformFileSize(handle, &size) || size == 0 || size > SIZE_MAX) return nullptr;
  HANDLE mapping = CreateFileMappingA(reinterpret_cast<HANDLE>(handle), nullptr, protection, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  // The view needs one free piece of the address space as large as the
  // file: a 32-bit process (2 GB) often has none for a file of more than
  // about 1 GB, and MapViewOfFile then fails like any other mapping.
  void* view = MapViewOfFile(mapping, access, 0, 0, 0);
  // The view keeps the mapping object alive; its handle is not needed for
  // anything else.
  CloseHandle(mapping);
  if (view == nullptr) return nullptr;
  *length = size;
  return static_cast<uint8_t*>(view);
}

}  // namespace

uint8_t* PlatformMapWhole(NativeHandle handle, uint64_t* length) {
  return MapAll(handle, PAGE_READWRITE, FILE_MAP_WRITE, length);
}

uint8_t* PlatformMapWholeReadOnly(NativeHandle handle, uint64_t* length) {
  return MapAll(handle, PAGE_READONLY, FILE_MAP_READ, length);
}

void PlatformUnmap(uint8_t* view, uint64_t, bool) {
  // Pages written through the view are the file's own cache pages: readers
  // see them at once, and the system writes them out; nothing to flush.
  if (view != nullptr) UnmapViewOfFile(view);
}

namespace {

// The jump back into PlatformRunCatchingViewFaults. The builtin pair saves
// and restores only the frame and stack pointers and the resume address;
// no unwinding runs, which is right for a body without destructors.
void* g_fault_jump[5];
const uint8_t* g_guard_begin = nullptr;
uint64_t g_guard_length = 0;

bool InGuardedView(const void* address) {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  return g_guard_begin != nullptr && p >= g_guard_begin && static_cast<uint64_t>(p - g_guard_begin) < g_guard_length;
}

// Where a fault in the view resumes: an ordinary function, entered once the
// exception is over, that jumps back to the start of the guarded call.
[[noreturn]] __attribute__((noinline)) void LeaveGuardedRegion() {
  __builtin_longjmp(g_fault_jump, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const bool view_fault =
      record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR || record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
  // For both codes the second parameter is the address that was accessed.
  if (!view_fault || record->NumberParameters < 2 ||
      !InGuardedView(reinterpret_cast<const void*>(record->ExceptionInformation[1]))) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Resume in LeaveGuardedRegion as if the faulting code had called it, on
  // an aligned stack below the faulting frame.
  CONTEXT* context = exception->ContextRecord;
#if defined(_M_X64) || defined(__x86_64__)
  context->Rsp = (context->Rsp & ~static_cast<DWORD64>(15)) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&LeaveGuardedRegion);
#else
  context->Esp = (context->Esp & ~static_cast<DWORD>(15)) - 4;
  context->Eip = reinterpret_cast<DWORD>(&LeaveGuardedRegion);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// setjmp's frame must stay live while body runs, so the call happens in
// this function of its own; it returns true when body returned.
__attribute__((noinline)) bool CallCatchingFaults(void (*body)(void*), void* context) {
  if (__builtin_setjmp(g_fault_jump) != 0) return false;
  body(context);
  return true;
}

}  // namespace

bool PlatformRunCatchingViewFaults(const uint8_t* view, uint64_t length, void (*body)(void*), void* context) {
  // First in line, so that no other handler sees a fault of the view.
  void* handler = AddVectoredExceptionHandler(1, OnException);
  if (handler == nullptr) {
    // Without the handler a fault still ends the program, as it would anyway.
    body(context);
    return true;
  }
  g_guard_begin = view;
  g_guard_length = length;
  const bool completed = CallCatchingFaults(body, context);
  g_guard_begin = nullptr;
  g_guard_length = 0;
  RemoveVectoredExceptionHandler(handler);
  return completed;
}
