// The recorder as a whole process (`qz7rv --record`), fed by a KISS server
// of the benchmark's own on the loopback interface:
// - BM_RecorderFlood: a server far ahead of the recorder sends frames as
//   fast as the socket takes them; the recorder's peak RSS (VmHWM) once every
//   frame is in its capture file.
// - BM_RecorderDrain: a backlog captured while the SiDS server was down,
//   then submitted to a loopback server that answers 201 at once: frames
//   delivered per second and the recorder's CPU per delivered frame.
// - BM_RecorderLiveLatencyWhileDraining: the same with live frames coming
//   meanwhile: how late the recorder stamps them.
// Run by hand (see README.md here): both take seconds to minutes.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <vector>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "decoders/kiss.h"
#include "decoders/time_stamp_frame.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/recorder_environment.h"

namespace {

using qz7rv::testing::Bytes;

// Runs the event loop until the condition holds, looking every `everyMs`; false after the time-out.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int everyMs = 10) {
  QElapsedTimer timer;
  timer.start();
  QElapsedTimer sinceLook;
  sinceLook.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    while (sinceLook.elapsed() < everyMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sinceLook.restart();
  }
  return true;
}

// A field of /proc/PID/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(qint64 pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The CPU a process has used so far, in seconds: in its own code and in the kernel's.
struct Cpu {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
};

Cpu CpuSeconds(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / ticks, static_cast<double>(stime) / ticks};
}

// Counts the frames (not time stamps) of a growing KISS file by the byte
// after each FEND, reading only what was added since the last look.
struct FrameCounter {
  long frames = 0;
  qint64 offset = 0;
  char last = 0;
  long Look(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return frames;
    const QByteArray bytes = file.readAll();
    offset += bytes.size();
    for (char c : bytes) {
      if (last == '\xC0' && c == '\x00') ++frames;
      last = c;
    }
    return frames;
  }
};

QString TodaysCapture(const QTemporaryDir& dir) {
  return dir.filePath("data/qz7rv-decoder/qz7rv-" + QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd") + ".kss");
}

struct Recorder {
  QTemporaryDir dir;
  QTcpServer kiss;
  QProcess process;
  QTcpSocket* peer = nullptr;

  bool Start(const QStringList& more = {}) {
    if (!kiss.listen(QHostAddress::LocalHost, 0)) return false;
    process.setProcessEnvironment(qz7rv::testing::RecorderEnvironment(dir));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments =
        QStringList{"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(kiss.serverPort())} + more;
    // QZ7RV_BENCH_WRAPPER="valgrind --tool=callgrind ..." runs the recorder under a tool.
    const QStringList wrapper = qEnvironmentVariable("QZ7RV_BENCH_WRAPPER").split(u' ', Qt::SkipEmptyParts);
    if (wrapper.isEmpty())
      process.start(QZ7RV_STATION_BINARY, arguments);
    else
      process.start(wrapper.front(), wrapper.mid(1) + QStringList{QZ7RV_STATION_BINARY} + arguments);
    if (!WaitFor([&] { return kiss.hasPendingConnections(); }, 20000)) return false;
    peer = kiss.nextPendingConnection();
    return true;
  }
  // Sends `count` frames as fast as the socket takes them, a piece at a time.
  void Send(long count) {
    auto sent = std::make_shared<long>(0);
    auto more = [this, sent, count] {
      while (*sent < count && peer->bytesToWrite() < (1 << 20)) {
        QByteArray piece;
        for (int i = 0; i < 1000 && *sent < count; ++i, ++(*sent)) {
          const Bytes frame = qz7rv::testing::PairedFends(
              {qz7rv::testing::TelemetryFrame(std::to_string(*sent) + " 3600 -12 21.5 7 8 9 10 11 12 13 14 15")});
          piece.append(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
        }
        peer->write(piece);
      }
    };
    QObject::connect(peer, &QTcpSocket::bytesWritten, peer, more);
    more();
  }
  FrameCounter captured;
  bool WaitForFrames(long count, int timeoutMs) {
    return WaitFor([&] { return captured.Look(TodaysCapture(dir)) >= count; }, timeoutMs, 200);
  }
  ~Recorder() {
    process.terminate();
    process.waitForFinished(10000);
  }
};

void BM_RecorderFlood(benchmark::State& state) {
  const long frames = state.range(0);
  for (auto _ : state) {
    Recorder recorder;
    if (!recorder.Start()) {
      state.SkipWithError("the recorder did not connect");
      return;
    }
    QElapsedTimer timer;
    timer.start();
    recorder.Send(frames);
    if (!recorder.WaitForFrames(frames, 600000)) {
      const std::string said = "not every frame was captured: " + std::to_string(recorder.captured.frames);
      state.SkipWithError(said.c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    state.counters["peak_rss_MiB"] = static_cast<double>(StatusKiB(recorder.process.processId(), "VmHWM")) / 1024.0;
    state.counters["frames_per_s"] = static_cast<double>(frames) / (static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_RecorderFlood)->Arg(10000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A recorder with a backlog of `frames` frames captured while its SiDS
// server was down, and the server (answering 201 at once) listening now.
struct Backlog {
  Recorder recorder;
  qz7rv::testing::HttpResponder sids;
  std::string problem;

  explicit Backlog(long frames) {
    sids.answer = [](const qz7rv::testing::HttpResponder::Request&) {
      return qz7rv::testing::HttpResponder::Answer{201, ""};
    };
    // The port of a server that is not there yet: the backlog builds up first.
    if (!sids.Listen()) {
      problem = "no port for the SiDS server";
      return;
    }
    const quint16 port = sids.port();
    sids.Close();
    QDir().mkpath(recorder.dir.filePath("config/qz7rv-decoder"));
    QFile conf(recorder.dir.filePath("config/qz7rv-decoder/conf.ini"));
    conf.open(QIODevice::WriteOnly);
    conf.write("SIDS_URL=http://127.0.0.1:" + QByteArray::number(port) +
               "/api/telemetry/\nNORAD_ID=99901\nCALLSIGN=DL1ABC\nLATITUDE=48.1\nLONGITUDE=11.5\n");
    conf.close();
    if (!recorder.Start()) {
      problem = "the recorder did not connect";
      return;
    }
    recorder.Send(frames);
    if (!recorder.WaitForFrames(frames, 1800000)) {
      problem = "not every frame was captured";
      return;
    }
    if (!sids.Listen(port)) {
      problem = "the SiDS port was taken meanwhile";
      return;
    }
    // The first retry comes within the submitter's first wait (5 s): that wait is not drain time.
    if (!WaitFor([&] { return !sids.requests.empty(); }, 60000)) problem = "nothing was submitted";
  }

  // Lets the backlog drain until the server has every frame; `onStart` runs
  // as it begins. The drain's time, frames per second and the recorder's
  // CPU (all its threads) per delivered frame go into `state`. False, with
  // the benchmark skipped for its reason, when the backlog could not be
  // built or did not drain.
  bool Drain(benchmark::State& state, long frames, const std::function<void()>& onStart = {}) {
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return false;
    }
    const qint64 pid = recorder.process.processId();
    const Cpu cpuAtFirst = CpuSeconds(pid);
    if (onStart) onStart();
    QElapsedTimer drain;
    drain.start();
    if (!WaitFor([&] { return static_cast<long>(sids.requests.size()) >= frames; }, 3600000, 100)) {
      state.SkipWithError("the backlog did not drain");
      return false;
    }
    const double seconds = static_cast<double>(drain.nsecsElapsed()) / 1e9;
    const Cpu cpuAtLast = CpuSeconds(pid);
    const double cpu = cpuAtLast.total() - cpuAtFirst.total();
    state.SetIterationTime(seconds);
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
    state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / static_cast<double>(frames);
    // The kernel's part: system calls and the wake-ups between the threads.
    state.counters["kernel_share"] = cpu > 0 ? (cpuAtLast.system - cpuAtFirst.system) / cpu : 0;
    return true;
  }
};

// The first number of a telemetry frame's text (command byte, 16 address
// and control bytes, the PID, then the text).
long FrameNumber(std::span<const std::uint8_t> frame) {
  return frame.size() > 18 ? std::atol(std::string(reinterpret_cast<const char*>(frame.data()) + 18, std::min<std::size_t>(frame.size() - 18, 20)).c_str()) : -1;
}

void BM_RecorderDrain(benchmark::State& state) {
  const long frames = state.range(0);
  for (auto _ : state) {
    Backlog backlog(frames);
    if (!backlog.Drain(state, frames)) return;
  }
}
BENCHMARK(BM_RecorderDrain)->Arg(2000)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Live frames while a backlog drains: one every 20 ms from the KISS server,
// each stamped by the recorder; the stamp's lateness after the frame was
// written to the socket, over every live frame of the drain (99th
// percentile and worst), read back from the capture file.
void BM_RecorderLiveLatencyWhileDraining(benchmark::State& state) {
  const long frames = state.range(0);
  constexpr long kLiveBase = 10000000;  // live frames are numbered from here
  for (auto _ : state) {
    Backlog backlog(frames);
    std::vector<qint64> sentAt;
    QTimer live;
    QObject::connect(&live, &QTimer::timeout, [&] {
      const long n = kLiveBase + static_cast<long>(sentAt.size());
      const Bytes frame = qz7rv::testing::PairedFends(
          {qz7rv::testing::TelemetryFrame(std::to_string(n) + " 3600 -12 21.5 7 8 9 10 11 12 13 14 15")});
      sentAt.push_back(QDateTime::currentMSecsSinceEpoch());
      backlog.recorder.peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
      backlog.recorder.peer->flush();
    });
    if (!backlog.Drain(state, frames, [&] { live.start(20); })) return;
    live.stop();
    WaitFor([&] { return backlog.sids.requests.size() >= static_cast<std::size_t>(frames) + sentAt.size(); }, 20000);
    // The stamps of the live frames, from the capture file.
    QFile capture(TodaysCapture(backlog.recorder.dir));
    capture.open(QIODevice::ReadOnly);
    const QByteArray bytes = capture.readAll();
    std::vector<qint64> late;
    qz7rv::KissDeframer deframer;
    std::optional<std::int64_t> stamp;
    deframer.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
                  [&](std::span<const std::uint8_t> frame, bool) {
                    if (const auto ms = qz7rv::DecodeTimeStampFrame(frame)) {
                      stamp = ms;
                      return true;
                    }
                    const long n = FrameNumber(frame) - kLiveBase;
                    if (n >= 0 && n < static_cast<long>(sentAt.size()) && stamp) late.push_back(*stamp - sentAt[n]);
                    return true;
                  });
    if (late.size() != sentAt.size()) {
      state.SkipWithError("a live frame is missing from the capture file");
      return;
    }
    std::sort(late.begin(), late.end());
    state.counters["live_frames"] = static_cast<double>(late.size());
    state.counters["stamp_late_p99_ms"] = static_cast<double>(late[late.size() * 99 / 100]);
    state.counters["stamp_late_max_ms"] = static_cast<double>(late.back());
  }
}
BENCHMARK(BM_RecorderLiveLatencyWhileDraining)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
