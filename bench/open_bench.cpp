// Opening a 10000-frame KISS file the way the open commands do it: decoding
// with time-sliced yields, the refresh after the file and the chart's replot,
// in a shown window off screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "bench_frames.h"
#include "model/telemetry.h"
#include "support/kiss_fixture.h"
#include "ui/main_window.h"
#include "ui/open_commands.h"
#include "ui/telemetry_chart.h"

namespace fx = qz7rv::testing;

namespace {

void BM_OpenKissFile10000(benchmark::State& state) {
  QTemporaryDir dir;
  std::vector<fx::Bytes> frames;
  for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
    if (i % 100 == 0) frames.push_back(fx::TimeStampFrame("2016-08-26 14:" + std::to_string(10 + i / 200) + ":09.250 UTC"));
    frames.push_back(fx::TelemetryFrame(qz7rv::bench::TelemetryText(i, true)));
  }
  const QString path = dir.filePath("pass.kss");
  fx::WriteFile(path.toStdString(), fx::PairedFends(frames));

  qz7rv::Session session;
  qz7rv::MainWindow window(session, dir.path());
  qz7rv::OpenCommands commands(window);
  window.show();
  QApplication::processEvents();

  for (auto _ : state) {
    const qz7rv::LoadSummary summary = commands.LoadFiles({path}, qz7rv::InputKind::KissFile);
    // The queued replot runs in the event loop right after the command.
    QApplication::processEvents();
    if (summary.filesRead != 1 || session.FrameCount() != qz7rv::kMaxFrames) state.SkipWithError("not every frame loaded");
  }
  if (window.chart()->rowCount() != qz7rv::kMaxFrames) state.SkipWithError("not every frame charted");
}

BENCHMARK(BM_OpenKissFile10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
