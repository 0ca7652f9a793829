/*
 * Starts a child program with its output led into pipes, and later collects what it wrote, its
 * exit code and whether it ran out of time. StartProgram builds one quoted command line, creates
 * the pipes and passes the process and our read ends on in a RunningProgram as integers.
 * FinishProgram takes them from there, drains the pipes, waits and closes the handles, so a
 * successful start needs a finish. The value -1 marks a handle that is absent or already closed.
 */
#include "support/run_binary.h"

#include <windows.h>

#include <string>
#include <utility>

namespace {

// Sets the extra environment entries in our own environment for the time
// the child is created, and puts the old values back afterwards.
class EnvironmentOverride {
 public:
  explicit EnvironmentOverride(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const size_t equals = entry.find('=');
      // Only the first '=' splits, so "A=b=c" sets A to "b=c"; an entry without one is skipped.
      if (equals == std::string::npos) continue;
      Saved saved;
      saved.name = entry.substr(0, equals);
      char old[32768];
      const DWORD length = GetEnvironmentVariableA(saved.name.c_str(), old, sizeof old);
      saved.existed = length > 0 && length < sizeof old;
      // On success the length leaves out the terminating null, so it is exactly the number of
      // characters to keep.
      if (saved.existed) saved.value.assign(old, length);
      SetEnvironmentVariableA(saved.name.c_str(), entry.c_str() + equals + 1);
      saved_.push_back(std::move(saved));
    }
  }
  ~EnvironmentOverride() {
    for (const Saved& saved : saved_) {
      SetEnvironmentVariableA(saved.name.c_str(), saved.existed ? saved.value.c_str() : nullptr);
    }
  }
  // A copy would put the old values back a second time, whenever it happened to die.
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool existed = false;
  };
  std::vector<Saved> saved_;
};

// Drops a '\r' only when '\n' follows directly. A lone one stays, so "a\r\r\nb" becomes "a\r\nb".
std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// Quotes for the way the Microsoft C runtime splits a command line, where backslashes are special
// only in front of a quote. An empty argument becomes "" because it would vanish otherwise.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n + 1: the pairs read back as n, the odd one
    // escapes the quote. One backslash thus turns into three. Before other characters the run is
    // written as it is.
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote comes next, so a final run is doubled; otherwise the last backslash of
  // "C:\my dir\" would escape that quote.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

// On success the caller owns the handles in *running. On failure the pipes opened here are closed
// and *running is left untouched.
bool StartProgram(const std::string& binary, const std::vector<std::string>& args,
                  const ProgramOptions& options, RunningProgram* running) {
  std::string command_line = QuoteArgument(binary);
  for (const std::string& a : args) command_line += " " + QuoteArgument(a);

  SECURITY_ATTRIBUTES inherit;
  inherit.nLength = sizeof inherit;
  inherit.lpSecurityDescriptor = nullptr;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  // The child must not inherit our read end: holding it, the child would keep the pipe alive after
  // we closed ours.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  0, nullptr);
  // When merging, both streams share one pipe, and error_read_end stays null, which is stored as
  // -1 below.
  HANDLE error_output = write_end;
  HANDLE error_read_end = nullptr;
  if (!options.merge_stderr) {
    if (!CreatePipe(&error_read_end, &error_output, &inherit, 0)) {
      CloseHandle(read_end);
      CloseHandle(write_end);
      if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
      return false;
    }
    SetHandleInformation(error_read_end, HANDLE_FLAG_INHERIT, 0);
  }

  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = write_end;
  startup.hStdError = error_output;
  PROCESS_INFORMATION process;
  BOOL created = FALSE;
  {
    // CreateProcessA gets a null environment block, so the child copies ours as it stands at that
    // moment; the override has to outlive all attempts.
    EnvironmentOverride environment(options.environment);
    // Under Wine on a loaded machine a start now and then fails at once
    // (about once in a few thousand); it is tried twice more before the
    // test hears of it.
    for (int attempt = 0; attempt < 3 && !created; ++attempt) {
      if (attempt > 0) Sleep(200);
      created = CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                               options.working_dir.empty() ? nullptr : options.working_dir.c_str(), &startup,
                               &process);
    }
  }
  // Our copies of the write ends must be closed before reading starts. While one is open here, the
  // pipes never report their end and FinishProgram would wait until its deadline.
  CloseHandle(write_end);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  // When merging, error_output is write_end itself, which is closed already.
  if (error_output != write_end) CloseHandle(error_output);
  if (!created) {
    CloseHandle(read_end);
    if (error_read_end != nullptr) CloseHandle(error_read_end);
    return false;
  }
  CloseHandle(process.hThread);
  running->process = reinterpret_cast<intptr_t>(process.hProcess);
  running->output = reinterpret_cast<intptr_t>(read_end);
  running->error = error_read_end != nullptr ? reinterpret_cast<intptr_t>(error_read_end) : -1;
  return true;
}

// Drains the pipes first and waits for the process second, since a program blocked on a full pipe
// would never exit. A process of -1, as left behind by an earlier call, returns a default result.
ProgramResult FinishProgram(RunningProgram* running, int timeout_ms) {
  ProgramResult result;
  if (running->process == -1) return result;
  result.started = true;
  HANDLE process = reinterpret_cast<HANDLE>(running->process);
  HANDLE pipes[2] = {reinterpret_cast<HANDLE>(running->output),
                     running->error != -1 ? reinterpret_cast<HANDLE>(running->error) : nullptr};
  std::string* sinks[2] = {&result.raw_output, &result.error};
  // One deadline covers both reading and waiting, and it counts from this call, not from the start
  // of the program.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  char chunk[4096];
  // A pipe ends when every writer has closed it: the program and any child
  // that inherited its end. Both are read as data comes.
  while (pipes[0] != nullptr || pipes[1] != nullptr) {
    bool got_any = false;
    for (int k = 0; k < 2; ++k) {
      if (pipes[k] == nullptr) continue;
      DWORD available = 0;
      DWORD got = 0;
      // ReadFile would block on an empty pipe while the program fills the other one, so it is
      // called only when the peek shows data. A failed peek means the pipe has ended; null takes
      // it out of the loop.
      if (!PeekNamedPipe(pipes[k], nullptr, 0, nullptr, &available, nullptr) ||
          (available > 0 && (!ReadFile(pipes[k], chunk, sizeof chunk, &got, nullptr) || got == 0))) {
        CloseHandle(pipes[k]);
        pipes[k] = nullptr;
        continue;
      }
      if (got > 0) {
        sinks[k]->append(chunk, got);
        got_any = true;
      }
    }
    if (got_any) continue;
    if (GetTickCount64() >= deadline) {
      result.timed_out = true;
      TerminateProcess(process, 1);
      break;
    }
    Sleep(2);
  }
  for (HANDLE pipe : pipes) {
    if (pipe != nullptr) CloseHandle(pipe);
  }
  running->output = -1;
  running->error = -1;
  const ULONGLONG now = GetTickCount64();
  // After the kill above the process is sure to end. Otherwise the rest of the time is left: a
  // deadline of 5000 at 4200 gives 800. Comparing first keeps the unsigned difference from
  // wrapping.
  const DWORD wait = result.timed_out ? INFINITE : (now >= deadline ? 0 : static_cast<DWORD>(deadline - now));
  // A program can close its output and run on, so the end of the pipes does not prove that it has
  // exited.
  if (WaitForSingleObject(process, wait) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
  DWORD code = 0;
  // After a timeout the code would only be the 1 given to TerminateProcess, so it is not reported.
  if (!result.timed_out && GetExitCodeProcess(process, &code)) result.exit_code = static_cast<int>(code);
  CloseHandle(process);
  running->process = -1;
  result.output = WithLineFeeds(result.raw_output);
  result.error = WithLineFeeds(result.error);
  return result;
}
