#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void PlatformPrepareStandardStreams() {
  // Nothing to do: a file the program opens never takes the place of a
  // missing standard handle (handles are not numbered from 0 as POSIX
  // descriptors are), a write to a console that went away only fails, and
  // there is no signal for a broken pipe.
}

bool PlatformRunProcess(char* const* words, int* exit_code) {
  if (words == nullptr || words[0] == nullptr) return false;
  // One command line: the words joined by blanks (the area command is one
  // word, the text after -! as typed). CreateProcessA may write into it.
  size_t length = 0;
  for (char* const* w = words; *w != nullptr; ++w) length += std::strlen(*w) + 1;
  char* command_line = static_cast<char*>(std::malloc(length));
  if (command_line == nullptr) return false;
  char* out = command_line;
  for (char* const* w = words; *w != nullptr; ++w) {
    if (w != words) *out++ = ' ';
    const size_t n = std::strlen(*w);
    std::memcpy(out, *w, n);
    out += n;
  }
  *out = '\0';

  // The command writes to the same console: what we buffered must stand
  // before its lines.
  std::fflush(stdout);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // No program name apart and no command interpreter: the system finds the
  // program from the command line. No handle is inherited; the command gets
  // this program's environment, current folder and console.
  const BOOL started = CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE,
                                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                                      &process);
  std::free(command_line);
  if (!started) return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  *exit_code = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(process.hProcess);
  return true;
}
