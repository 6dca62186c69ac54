// Live reception over 127.0.0.1: the TCP client alone, the main window with
// its capture file on or off, and the CPU that one live frame costs the
// window with few or many frames stored.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHostAddress>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "bench_frames.h"
#include "model/telemetry.h"
#include "capture/capture_file.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "config/config.h"
#include "ui/main_window.h"
#include "ui/telemetry_chart.h"

namespace fx = qz7rv::testing;
using qz7rv::bench::RunUntil;

namespace {

// The server's side of one connection.
struct ServerEnd {
  QTcpServer server;
  QTcpSocket* peer = nullptr;

  ServerEnd() { server.listen(QHostAddress::LocalHost, 0); }
  bool Accept() {
    if (!RunUntil([&] { return server.hasPendingConnections(); })) return false;
    peer = server.nextPendingConnection();
    return true;
  }
  void Write(const fx::Bytes& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
};

// A local KISS server and the client, connected, the store empty.
struct Link {
  explicit Link(qz7rv::Session& session) : client(session) {
    client.Connect(QStringLiteral("127.0.0.1"), end.server.serverPort());
    end.Accept();
    RunUntil([&] { return client.State() == qz7rv::kStateConnected; });
  }
  void Write(const fx::Bytes& bytes) { end.Write(bytes); }
  bool Done() const { return client.Counts().stored == qz7rv::kMaxFrames; }

  ServerEnd end;
  qz7rv::TcpFrameClient client;
};

// A local KISS server and a shown main window (off screen) whose "TCP client"
// box has connected to it, capturing into captureDirectory or not at all;
// the store empty, channel 5 charted as bars once the first frame is in.
struct WindowLink {
  WindowLink(qz7rv::Session& session, const QString& captureDirectory) : window(session, programDirectory.path()) {
    window.show();
    QApplication::processEvents();
    qz7rv::ConfigSettings settings;
    settings.TcpServer = "127.0.0.1";
    settings.TcpPort = end.server.serverPort();
    settings.CaptureDirectory = QFile::encodeName(captureDirectory).toStdString();
    settings.Capture = !captureDirectory.isEmpty();
    window.ApplyConfig(settings);
    window.tcpBox()->click();
    end.Accept();
    RunUntil([&] { return window.tcpClient().State() == qz7rv::kStateConnected; });
    QObject::connect(&window.tcpClient(), &qz7rv::TcpFrameClient::frameStored, [this] { ++refreshed; });
    QObject::connect(window.chart(), &QCustomPlot::afterReplot, [this] { ++replots; });
  }
  void Write(const fx::Bytes& bytes) { end.Write(bytes); }
  // Every frame stored and refreshed: counter, scroller and chart show the full store.
  bool Done() {
    return refreshed == qz7rv::kMaxFrames && window.frameScroller()->maximum() == qz7rv::kMaxFrames &&
           window.chart()->rowCount() == qz7rv::kMaxFrames;
  }

  QTemporaryDir programDirectory;  // no conf.ini
  qz7rv::MainWindow window;
  ServerEnd end;
  int refreshed = 0;  // frames whose arrival ran the live refresh
  int replots = 0;
};

// 10000 frames through a fresh link per run: all in one write (the server's
// socket takes them in one go), or one frame per read (the next frame only
// once the one before is stored, the way a KISS server passes on what it hears).
template <typename MakeLink>
void ReceiveFullStore(benchmark::State& state, bool onePerRead, MakeLink makeLink) {
  const auto frames = qz7rv::bench::TelemetryWireFrames();
  const fx::Bytes all = qz7rv::bench::Joined(frames);
  std::unique_ptr<qz7rv::Session> session;
  decltype(makeLink(*session)) link;
  for (auto _ : state) {
    state.PauseTiming();
    link.reset();
    session = std::make_unique<qz7rv::Session>();
    link = makeLink(*session);
    state.ResumeTiming();
    if (onePerRead) {
      for (const auto& f : frames) {
        const int before = session->FrameCount();
        link->Write(f);
        if (!RunUntil([&] { return session->FrameCount() > before; })) {
          state.SkipWithError("frame missing");
          break;
        }
      }
    } else {
      link->Write(all);
    }
    if (!RunUntil([&] { return link->Done(); })) state.SkipWithError("frames missing");
    QApplication::processEvents();  // the queued replot and repaint, where there is a window
  }
  if (session && session->FrameCount() != qz7rv::kMaxFrames) state.SkipWithError("not every frame stored");
  state.counters["frames_per_s"] =
      benchmark::Counter(qz7rv::kMaxFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TcpReceive10000(benchmark::State& state) {
  ReceiveFullStore(state, false, [](qz7rv::Session& s) { return std::make_unique<Link>(s); });
}
BENCHMARK(BM_TcpReceive10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);

void BM_TcpReceive10000OnePerRead(benchmark::State& state) {
  ReceiveFullStore(state, true, [](qz7rv::Session& s) { return std::make_unique<Link>(s); });
}
BENCHMARK(BM_TcpReceive10000OnePerRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The window: each stored frame refreshes the view (data, counter, scroller,
// the frame appended to the chart), painting coalesced by the event loop.
// Argument 1: every frame also goes to the capture file; 0: CAPTURE=NO.
void BM_TcpReceive10000Window(benchmark::State& state) {
  const QTemporaryDir captures;
  const QString directory = state.range(0) != 0 ? captures.path() : QString();
  ReceiveFullStore(state, false, [&](qz7rv::Session& s) { return std::make_unique<WindowLink>(s, directory); });
}
BENCHMARK(BM_TcpReceive10000Window)
    ->ArgName("capture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// One frame per read, capture on: every frame is its own event-loop pass
// and gets its own replot of the whole chart.
void BM_TcpReceive10000WindowOnePerRead(benchmark::State& state) {
  const QTemporaryDir captures;
  ReceiveFullStore(state, true, [&](qz7rv::Session& s) { return std::make_unique<WindowLink>(s, captures.path()); });
}
BENCHMARK(BM_TcpReceive10000WindowOnePerRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// CPU of the whole program for one live frame, from the server's write to
// the replotted chart, with the argument's number of frames stored before
// it (capture on, the newest frame on screen and followed). Every 100 frames
// the store is loaded again with that number, untimed.
void BM_LiveFrameCpu(benchmark::State& state) {
  const int stored = static_cast<int>(state.range(0));
  const QTemporaryDir captures;
  auto session = std::make_unique<qz7rv::Session>();
  WindowLink link(*session, captures.path());
  const auto frames = qz7rv::bench::TelemetryWireFrames(100);
  const auto setBack = [&] {
    session->StartNewLoad();
    for (int i = 1; i <= stored; ++i) {
      session->StoreFrame(qz7rv::FormatUtcMilliseconds(1797084309250LL + 1000LL * i), qz7rv::bench::TelemetryText(i));
    }
    link.window.RefreshAfterLoad();
    link.window.frameScroller()->setValue(stored);
    QApplication::processEvents();
  };
  setBack();
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == frames.size()) {
      state.PauseTiming();
      setBack();
      next = 0;
      state.ResumeTiming();
    }
    const int before = session->FrameCount();
    const int replots = link.replots;
    link.Write(frames[next++]);
    if (!RunUntil([&] { return session->FrameCount() > before && link.replots > replots; })) {
      state.SkipWithError("frame not shown");
      break;
    }
    QApplication::processEvents();  // the repaint
  }
  if (link.window.chart()->rowCount() != session->FrameCount()) state.SkipWithError("chart behind the store");
}
BENCHMARK(BM_LiveFrameCpu)
    ->ArgName("stored")
    ->Arg(100)
    ->Arg(9900)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One frame appended to the capture file: the record built, one write.
void BM_CaptureAppend(benchmark::State& state) {
  const QTemporaryDir captures;
  qz7rv::CaptureFile capture(QFile::encodeName(captures.path()).toStdString());
  const fx::Bytes frame = fx::TelemetryFrame(qz7rv::bench::TelemetryText(1));
  std::int64_t ms = 1797084309250LL;
  for (auto _ : state) {
    if (!capture.Append(frame, ms++)) state.SkipWithError("not written");
  }
  capture.Close();
}
BENCHMARK(BM_CaptureAppend);

// The stamp of a live frame: one reading of the system clock and time zone,
// in milliseconds and as text.
void BM_LiveFrameStamp(benchmark::State& state) {
  const qz7rv::UtcClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(qz7rv::FormatUtcMilliseconds(clock.UtcMilliseconds()));
}
BENCHMARK(BM_LiveFrameStamp);

}  // namespace
