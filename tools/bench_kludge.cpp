// Micro-benchmark of the message-id key scanner over typical control
// information. Bytes per second count the whole control information handed
// to the scanner; the scan itself stops after the second recognised line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/kludge_scanner.h"

namespace {

// A few thousand control blocks in the shapes that a base holds: MSGID
// first or behind other lines, REPLY or none, plain and angle-bracket ids.
std::vector<std::string> MakeControls(int shape) {
  std::vector<std::string> out;
  char buffer[256];
  for (unsigned i = 0; i < 4096; ++i) {
    const unsigned serial = i * 2654435761u;
    std::string msgid, reply;
    if (i % 29 == 0) {
      std::snprintf(buffer, sizeof buffer, "\x01MSGID: <%08x.%u@gate.example.net>", serial, i);
    } else {
      std::snprintf(buffer, sizeof buffer, "\x01MSGID: 2:50%02u/%u.%u %08x", i % 100, i % 997, i % 7, serial);
    }
    msgid = buffer;
    std::snprintf(buffer, sizeof buffer, "\x01REPLY: 2:50%02u/%u %08x", (i * 7) % 100, (i * 13) % 997, serial ^ 0x5a5a5a5au);
    reply = buffer;
    const std::string pid = "\x01PID: GED+LNX 1.1.5-b20240306";
    const std::string tz = "\x01TZUTC: 0300";
    const std::string chrs = "\x01" "CHRS: CP866 2";
    std::string c;
    switch (shape) {
      case 0:  // the usual mix
        if (i % 7 == 0) c = pid + msgid + reply + chrs + tz;
        else if (i % 7 == 1) c = msgid + pid + tz + chrs;  // a thread start
        else c = msgid + reply + pid + tz + chrs;
        break;
      case 1:  // no id lines at all: the whole block is read
        c = pid + tz + chrs + "\x01TID: hpt/lnx 1.9.0-cur\x01" "FLAGS: NPD\x01" "AREA: R50.SYSOP";
        break;
    }
    c.push_back('\0');
    out.push_back(c);
  }
  return out;
}

void ScanAll(benchmark::State& state, int shape) {
  BuildKludgeTable();
  const std::vector<std::string> controls = MakeControls(shape);
  uint64_t bytes = 0;
  for (const std::string& c : controls) bytes += c.size();
  const uint32_t area_hash = TextHash("R50.SYSOP");
  LinkKey msgid{}, reply{};
  for (auto _ : state) {
    for (const std::string& c : controls) {
      ScanKludges(reinterpret_cast<const uint8_t*>(c.data()), static_cast<uint32_t>(c.size()), area_hash,
                  &msgid, &reply);
      benchmark::DoNotOptimize(msgid);
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * controls.size()));
}

void BM_ScanKludges_Typical(benchmark::State& state) { ScanAll(state, 0); }
void BM_ScanKludges_NoIdLines(benchmark::State& state) { ScanAll(state, 1); }

}  // namespace

BENCHMARK(BM_ScanKludges_Typical);
BENCHMARK(BM_ScanKludges_NoIdLines);
