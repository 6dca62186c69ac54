#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>

#include "model/telemetry.h"
#include "sources/tcp_frame_client.h"
#include "support/kiss_fixture.h"
#include "ui/config.h"
#include "ui/main_window.h"
#include "ui/telemetry_chart.h"

namespace fx = qz7rv::testing;

namespace {

bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents();
  }
  return true;
}

std::vector<fx::Bytes> TelemetryFrames() {
  std::vector<fx::Bytes> frames;
  for (int i = 0; i < qz7rv::kMaxFrames; ++i) {
    frames.push_back(fx::PairedFends({fx::TelemetryFrame(
        "1 " + std::to_string(3700 + i % 300) + " -120 21.5 -3.25 1 0 0.125 -0.5 0.75 12 -12 " + std::to_string(i))}));
  }
  return frames;
}

// A local KISS server and the client, connected, the store empty.
struct Link {
  explicit Link(qz7rv::Session& session) : client(session) {
    server.listen(QHostAddress::LocalHost, 0);
    client.Connect(QStringLiteral("127.0.0.1"), server.serverPort());
    RunUntil([&] { return server.hasPendingConnections(); });
    peer = server.nextPendingConnection();
    RunUntil([&] { return client.State() == qz7rv::kStateConnected; });
  }
  void Write(const fx::Bytes& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  QTcpServer server;
  qz7rv::TcpFrameClient client;
  QTcpSocket* peer = nullptr;
};

// The server sends 10000 telemetry frames as fast as it can (its socket takes
// them all in one go); the client stores every one.
void BM_TcpReceive10000(benchmark::State& state) {
  const auto frames = TelemetryFrames();
  fx::Bytes all;
  for (const auto& f : frames) fx::Append(all, f);
  auto session = std::make_unique<qz7rv::Session>();
  std::unique_ptr<Link> link;
  for (auto _ : state) {
    state.PauseTiming();
    link.reset();
    link = std::make_unique<Link>(*session);
    state.ResumeTiming();
    link->Write(all);
    if (!RunUntil([&] { return session->FrameCount == qz7rv::kMaxFrames; })) state.SkipWithError("frames missing");
  }
  if (link && link->client.Counts().stored != qz7rv::kMaxFrames) state.SkipWithError("not every frame stored");
  state.counters["frames_per_s"] =
      benchmark::Counter(qz7rv::kMaxFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TcpReceive10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

// The server sends the next frame as soon as the client has read the one
// before: one frame per read, the way a KISS server passes on what it hears.
void BM_TcpReceive10000OnePerRead(benchmark::State& state) {
  const auto frames = TelemetryFrames();
  auto session = std::make_unique<qz7rv::Session>();
  std::unique_ptr<Link> link;
  for (auto _ : state) {
    state.PauseTiming();
    link.reset();
    link = std::make_unique<Link>(*session);
    state.ResumeTiming();
    for (const auto& f : frames) {
      const int before = session->FrameCount;
      link->Write(f);
      if (!RunUntil([&] { return session->FrameCount > before; })) {
        state.SkipWithError("frame missing");
        break;
      }
    }
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(qz7rv::kMaxFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TcpReceive10000OnePerRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// A local KISS server and a shown main window (off screen) whose "TCP client"
// box has connected to it; the store empty, channel 5 charted as bars.
struct WindowLink {
  explicit WindowLink(qz7rv::Session& session) : window(session) {
    window.show();
    QApplication::processEvents();
    server.listen(QHostAddress::LocalHost, 0);
    qz7rv::ConfigSettings settings;
    settings.TcpServer = "127.0.0.1";
    settings.TcpPort = server.serverPort();
    window.ApplyConfig(settings);
    window.tcpBox()->click();
    RunUntil([&] { return server.hasPendingConnections(); });
    peer = server.nextPendingConnection();
    RunUntil([&] { return window.tcpClient().State() == qz7rv::kStateConnected; });
    QObject::connect(&window.tcpClient(), &qz7rv::TcpFrameClient::frameStored, [this] { ++refreshed; });
  }
  void Write(const fx::Bytes& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  // Every frame stored and refreshed: counter, scroller and chart show the full store.
  bool ShowsFullStore() {
    return refreshed == qz7rv::kMaxFrames && window.frameScroller()->maximum() == qz7rv::kMaxFrames &&
           window.chart()->rowCount() == qz7rv::kMaxFrames;
  }

  qz7rv::MainWindow window;
  QTcpServer server;
  QTcpSocket* peer = nullptr;
  int refreshed = 0;  // frames whose arrival ran RefreshAfterLoad
};

// The server sends 10000 telemetry frames as fast as it can to the client of
// the window; each stored frame refreshes the view (data, counter, scroller,
// chart reload), painting coalesced by the event loop. The clock stops after
// the last repaint the burst queued.
void BM_TcpReceive10000Window(benchmark::State& state) {
  const auto frames = TelemetryFrames();
  fx::Bytes all;
  for (const auto& f : frames) fx::Append(all, f);
  auto session = std::make_unique<qz7rv::Session>();
  std::unique_ptr<WindowLink> link;
  for (auto _ : state) {
    state.PauseTiming();
    link.reset();
    session = std::make_unique<qz7rv::Session>();
    link = std::make_unique<WindowLink>(*session);
    state.ResumeTiming();
    link->Write(all);
    if (!RunUntil([&] { return link->ShowsFullStore(); })) state.SkipWithError("frames missing");
    QApplication::processEvents();  // the queued replot and repaint
  }
  if (link && (link->window.tcpClient().Counts().stored != qz7rv::kMaxFrames || session->FrameCount != qz7rv::kMaxFrames))
    state.SkipWithError("not every frame stored");
  state.counters["frames_per_s"] =
      benchmark::Counter(qz7rv::kMaxFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TcpReceive10000Window)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same, one frame per read: the server sends the next frame only when the
// window has stored the one before, so every frame is its own event-loop pass
// and gets its own replot of the whole chart.
void BM_TcpReceive10000WindowOnePerRead(benchmark::State& state) {
  const auto frames = TelemetryFrames();
  auto session = std::make_unique<qz7rv::Session>();
  std::unique_ptr<WindowLink> link;
  for (auto _ : state) {
    state.PauseTiming();
    link.reset();
    session = std::make_unique<qz7rv::Session>();
    link = std::make_unique<WindowLink>(*session);
    state.ResumeTiming();
    for (const auto& f : frames) {
      const int before = session->FrameCount;
      link->Write(f);
      if (!RunUntil([&] { return session->FrameCount > before; })) {
        state.SkipWithError("frame missing");
        break;
      }
    }
    if (!RunUntil([&] { return link->ShowsFullStore(); })) state.SkipWithError("frames missing");
    QApplication::processEvents();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(qz7rv::kMaxFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TcpReceive10000WindowOnePerRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One reading of the system clock and time zone, formatted: done for every stored frame.
void BM_UtcTimeStamp(benchmark::State& state) {
  const qz7rv::UtcClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(clock.UtcTimeStamp());
}
BENCHMARK(BM_UtcTimeStamp);

}  // namespace
