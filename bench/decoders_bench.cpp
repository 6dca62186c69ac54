#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "model/telemetry.h"
#include "sources/kiss_file.h"
#include "support/kiss_fixture.h"

namespace fx = qz7rv::testing;

namespace {

// A 10000-frame KISS file as a recorder writes it: a time stamp now and then,
// every telemetry frame between its own pair of FENDs.
std::string MakeKissFile() {
  std::vector<fx::Bytes> frames;
  for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
    if (i % 100 == 0) frames.push_back(fx::MillisecondTimeStampFrame(1472220309250ULL + 1000ULL * i));
    frames.push_back(fx::TelemetryFrame("1 " + std::to_string(3700 + i % 300) + " -120 21.5 -3.25 1 0 0.125 -0.5 0.75 12 -12 " +
                                        std::to_string(i)));
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qz7rv_bench_" + std::to_string(::getpid()) + ".kss")).string();
  fx::WriteFile(path, fx::PairedFends(frames));
  return path;
}

void BM_DecodeKissFile10000(benchmark::State& state) {
  const std::string path = MakeKissFile();
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  auto session = std::make_unique<qz7rv::Session>();
  int yields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    session->FrameCount = 0;
    session->PayloadLog.clear();
    state.ResumeTiming();
    const auto r = qz7rv::DecodeKissFile(*session, path, [&] { ++yields; });
    if (r.framesStored != qz7rv::kMaxFrames) state.SkipWithError("not every frame stored");
  }
  state.SetBytesProcessed(state.iterations() * size);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeKissFile10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
