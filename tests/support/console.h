// What the program shows on its console, for tests that run on both
// systems: on POSIX the failure reports ("! " lines) have standard error to
// themselves and a report ends an open progress line with a line end; on
// Windows everything is on standard output and such a report starts with
// a carriage return (platform/output_style.h).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/output_style.h"
#include "support/run_binary.h"

// The text between the parentheses of a report that carries an error
// number: the number alone on Windows, the number and its reason on POSIX.
inline std::string ErrorNumber(unsigned number) {
  if (!kFailuresOnStandardError) return std::to_string(number);
  const char* reason = number == 32 ? "locked by another program"
                       : number == 6 ? "not a regular file"
                                     : std::strerror(static_cast<int>(number));
  return std::to_string(number) + ": " + reason;
}

// The console a run is expected to show, described in the order the
// program writes it; out and err are the two streams on POSIX, single the
// one stream on Windows.
struct Console {
  explicit Console(bool quiet = false) : quiet(quiet) {}

  // Text on standard output (the banner, counts, other reports).
  Console& Out(const std::string& text) {
    if (quiet) return *this;
    out += text;
    single += text;
    open = false;
    return *this;
  }
  // A progress line left open ("Linking TAG").
  Console& Open(const std::string& progress) {
    Out(progress);
    open = !quiet;
    return *this;
  }
  // A failure report, given without its line end.
  Console& Report(const std::string& line) {
    if (kFailuresOnStandardError) {
      if (open) out += "\n";
      err += line + "\n";
    } else if (!quiet) {
      single += (open ? "\r" : "") + line + "\n";
    }
    open = false;
    return *this;
  }

  bool quiet;
  bool open = false;
  std::string out;
  std::string err;
  std::string single;
};

// Checks what was written to the two streams against the expected console.
inline void ExpectConsole(const std::string& out, const std::string& err, const Console& expected) {
  if (kFailuresOnStandardError) {
    EXPECT_EQ(out, expected.out) << "standard output";
    EXPECT_EQ(err, expected.err) << "standard error";
  } else {
    EXPECT_EQ(out, expected.single) << "standard output";
    EXPECT_EQ(err, "") << "standard error";
  }
}

// What a run printed on the stream its failure reports go to.
inline const std::string& Reports(const ProgramResult& r) { return kFailuresOnStandardError ? r.error : r.output; }

// Checks that the two streams hold the expected console somewhere in them
// (each stream's part in one piece).
inline void ExpectConsoleHas(const std::string& out, const std::string& err, const Console& expected) {
  auto has = [](const std::string& stream, const std::string& text, const char* name) {
    EXPECT_NE(stream.find(text), std::string::npos) << name << " lacks [" << text << "]; it holds:\n" << stream;
  };
  if (kFailuresOnStandardError) {
    has(out, expected.out, "standard output");
    has(err, expected.err, "standard error");
  } else {
    has(out, expected.single, "standard output");
  }
}

// Starts capturing both standard streams of this process.
inline void CaptureConsole() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

// Stops the capture of CaptureConsole and returns the failure reports; the
// other stream must have received nothing.
inline std::string CapturedReports() {
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kFailuresOnStandardError ? out : err, "") << "a stream that should hold no report";
  return kFailuresOnStandardError ? err : out;
}

// Captures both standard streams of this process while it lives (or until
// Stop), for code run in the test process.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~ConsoleCapture() { Stop(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
  }
  const std::string& out() {
    Stop();
    return out_;
  }
  const std::string& err() {
    Stop();
    return err_;
  }
  // The stream the failure reports went to on this system.
  const std::string& reports() { return kFailuresOnStandardError ? err() : out(); }
  void Expect(const Console& expected) {
    Stop();
    ExpectConsole(out_, err_, expected);
  }

 private:
  bool stopped_ = false;
  std::string out_;
  std::string err_;
};
