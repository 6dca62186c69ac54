// Chart reload, replot with the frame marker, a scroller step and the refresh
// after a load, with 10000 stored frames, drawn off screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "bench_frames.h"
#include "model/telemetry.h"
#include "ui/main_window.h"
#include "ui/telemetry_chart.h"

namespace {

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<qz7rv::Session> session = std::make_unique<qz7rv::Session>();
  std::unique_ptr<qz7rv::MainWindow> window;

  Fixture() {
    for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
      const std::string stamp = i % 5 == 0 ? std::string()
                                           : "2016-08-26 " + std::to_string(10 + i / 3600 % 10) + ":" +
                                                 std::to_string(10 + i / 60 % 50) + ":00.000 UTC";
      session->StoreFrame(stamp, qz7rv::bench::TelemetryText(i, true));
    }
    window = std::make_unique<qz7rv::MainWindow>(*session, dir.path());
    window->show();
    window->RefreshAfterLoad();  // the scroller's range covers the store
    QApplication::processEvents();
  }
};

// Made once and left to the end of the process: a window must not outlive
// the QApplication, which main() destroys before static objects go.
Fixture& Shared() {
  static Fixture* f = new Fixture;
  return *f;
}

void ChartReloadAndReplot(benchmark::State& state, bool bars) {
  Fixture& f = Shared();
  f.window->barsBox()->setChecked(bars);
  f.window->frameScroller()->setValue(5000);  // the marker stands in the middle
  int channel = 0;
  for (auto _ : state) {
    f.window->PlotChannel(channel);
    f.window->chart()->replot();
    channel = (channel + 1) % qz7rv::kChannelCount;
  }
  if (f.window->chart()->rowCount() != qz7rv::kMaxFrames) state.SkipWithError("not every frame charted");
  if (!f.window->chart()->markerVisible()) state.SkipWithError("no marker");
  QApplication::processEvents();
}

void BM_ChartReloadReplotBars10000(benchmark::State& state) { ChartReloadAndReplot(state, true); }
void BM_ChartReloadReplotLine10000(benchmark::State& state) { ChartReloadAndReplot(state, false); }

// A replot alone (what a zoom, a pan or "B" costs), marker included.
void BM_ChartReplotWithMarker10000(benchmark::State& state) {
  Fixture& f = Shared();
  f.window->barsBox()->setChecked(true);
  f.window->PlotChannel(1);
  f.window->frameScroller()->setValue(5000);
  for (auto _ : state) f.window->chart()->replot();
  if (!f.window->chart()->markerVisible()) state.SkipWithError("no marker");
  QApplication::processEvents();
}

// One step of the scroller: counter, value fields and the marker's layer.
void BM_ScrollerStepWithMarker10000(benchmark::State& state) {
  Fixture& f = Shared();
  f.window->barsBox()->setChecked(true);
  f.window->PlotChannel(1);
  f.window->chart()->replot();
  int position = 1;
  for (auto _ : state) {
    position = position % qz7rv::kMaxFrames + 1;
    f.window->frameScroller()->setValue(position);
  }
  if (f.window->chart()->markedRow() != position) state.SkipWithError("marker did not follow");
  QApplication::processEvents();
}

void BM_RefreshAfterLoad10000(benchmark::State& state) {
  Fixture& f = Shared();
  f.window->barsBox()->setChecked(true);
  for (auto _ : state) {
    f.window->RefreshAfterLoad();
    // The queued replot runs in the event loop right after the refresh.
    QApplication::processEvents();
  }
}

BENCHMARK(BM_ChartReloadReplotBars10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChartReloadReplotLine10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChartReplotWithMarker10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollerStepWithMarker10000)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefreshAfterLoad10000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
