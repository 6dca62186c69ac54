/*
 * Times building the CSV text of a full store. FullSession fills one session with kMaxFrames
 * frames before the timing starts. Each run then builds the CSV from the per-channel captions with
 * a comma separator, and the last CSV's size sets the bytes processed.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "export/text_exports.h"
#include "model/telemetry.h"

namespace {

// A full store of frames such as the satellite sends: integers, fractions and
// negative values, a decimal comma as under a German locale.
std::unique_ptr<qz7rv::Session> FullSession() {
  auto session = std::make_unique<qz7rv::Session>();
  for (int k = 1; k <= qz7rv::kMaxFrames; ++k) {
    // Values vary with k, so frames differ; for k = 3: 3703, 1, 0.375, -12.003, 3.
    const double values[] = {1,    3700.0 + k % 300, -120, 21.5, -3.25, static_cast<double>(k % 2), 0, 0.125 * k,
                             -0.5, 0.75,             12,   -12 - 0.001 * k, 1.0 * k};
    std::string text;
    char number[32];
    for (const double v : values) {
      // %.17g prints every significant digit of the double, so fractions keep their full
      // precision.
      std::snprintf(number, sizeof number, "%.17g", v);
      text += (text.empty() ? "" : " ") + std::string(number);
    }
    session->StoreFrame("", text);
  }
  return session;
}

void BM_CsvBytes10000(benchmark::State& state) {
  const auto session = FullSession();
  std::array<std::string, qz7rv::kChannelCount> captions;
  for (int i = 0; i < qz7rv::kChannelCount; ++i) captions[static_cast<std::size_t>(i)] = qz7rv::ChannelCaption(i, false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string csv = qz7rv::BuildCsvBytes(*session, captions, ",");
    // Every run builds the same store, so the last size holds for all iterations.
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CsvBytes10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
