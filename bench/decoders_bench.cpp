#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_frames.h"
#include "model/telemetry.h"
#include "decoders/kiss_file.h"
#include "decoders/server_log.h"
#include "support/kiss_fixture.h"
#include "support/session_test_seam.h"
#include "support/server_log_fixture.h"

namespace fx = qz7rv::testing;
using qz7rv::bench::TelemetryText;
using qz7rv::bench::TempPath;

namespace {

// A 10000-frame KISS file as a recorder writes it: a time stamp now and then,
// every telemetry frame between its own pair of FENDs.
std::string MakeKissFile() {
  std::vector<fx::Bytes> frames;
  for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
    if (i % 100 == 0) frames.push_back(fx::MillisecondTimeStampFrame(1472220309250ULL + 1000ULL * i));
    frames.push_back(fx::TelemetryFrame(TelemetryText(i)));
  }
  const std::string path = TempPath("pass.kss");
  fx::WriteFile(path, fx::PairedFends(frames));
  return path;
}

// A fresh store for every run of a decoder over the same file.
template <typename Decode>
void DecodeFullStore(benchmark::State& state, const std::string& path, Decode decode) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  auto session = std::make_unique<qz7rv::Session>();
  int yields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qz7rv::SessionTestSeam::BeginLoadAt(*session, 0);  // the log emptied outside the timing
    state.ResumeTiming();
    const auto r = decode(*session, path, [&] { ++yields; });
    if (r.framesStored != qz7rv::kMaxFrames) state.SkipWithError("not every frame stored");
  }
  state.SetBytesProcessed(state.iterations() * size);
  std::filesystem::remove(path);
}

void BM_DecodeKissFile10000(benchmark::State& state) {
  DecodeFullStore(state, MakeKissFile(), [](qz7rv::Session& s, const std::string& p, const qz7rv::YieldHook& y) {
    return qz7rv::DecodeKissFile(s, p, y);
  });
}
BENCHMARK(BM_DecodeKissFile10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// A 10000-line server log with CR LF line ends: telemetry lines and now and then a line of another station.
std::string MakeServerLog() {
  std::string text;
  for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
    if (i % 50 == 0) text += fx::LogLine("A8A4A6A0A4A86086A6A8A4A2A6E0AE03F0") + "\r\n";
    text += fx::TelemetryLine(TelemetryText(i)) + "\r\n";
  }
  const std::string path = TempPath("99901.log");
  fx::WriteFile(path, fx::ToBytes(text));
  return path;
}

void BM_DecodeServerLog10000(benchmark::State& state) {
  DecodeFullStore(state, MakeServerLog(), [](qz7rv::Session& s, const std::string& p, const qz7rv::YieldHook& y) {
    return qz7rv::DecodeServerLog(s, p, y);
  });
}
BENCHMARK(BM_DecodeServerLog10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The same log with LF line ends alone, decoded as it is.
void BM_DecodeServerLogLf10000(benchmark::State& state) {
  const std::string crlfPath = MakeServerLog();
  std::string lf;
  {
    std::ifstream in(crlfPath, std::ios::binary);
    for (char c; in.get(c);) {
      if (c != '\r') lf.push_back(c);
    }
  }
  std::filesystem::remove(crlfPath);
  const std::string path = crlfPath + ".lf";
  fx::WriteFile(path, fx::ToBytes(lf));
  DecodeFullStore(state, path, [](qz7rv::Session& s, const std::string& p, const qz7rv::YieldHook& y) {
    return qz7rv::DecodeServerLog(s, p, y);
  });
}
BENCHMARK(BM_DecodeServerLogLf10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
