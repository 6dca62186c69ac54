/*
 * Keeps what the status pages show and builds a StatusSnapshot from it on each request. Accepted
 * frames reach OnFrameAccepted, which decodes telemetry frames only and caches their values, shown
 * texts and time stamp. Each captured frame marks the history as changed and restarts a
 * zero-interval timer; ReadMore then reads the capture files a slice at a time until nothing is
 * left. Snapshot combines the cached frame with the live counters, today's count, the chart and
 * each sharing server's backlog, and restarts the reader if a backlog needs more files read.
 */
#include "status/station_status.h"

#include <QByteArray>
#include <QFile>

#include <span>

#include "model/frame_view.h"
#include "decoders/connection_state.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"
#include "capture/capture_file.h"
#include "live/live_reception.h"
#include "submit/station_sharing.h"
#include "program_version.h"

namespace qz7rv {

// The server calls back into Snapshot through a lambda that captures this, so server_ must not
// outlive this object; as a member it is destroyed before history_ and decoder_.
StationStatus::StationStatus(LiveReception& live, StationSharing* sharing, QString kissServer, QObject* parent)
    : QObject(parent),
      live_(live),
      sharing_(sharing),
      kissServer_(std::move(kissServer)),
      decoder_(std::make_unique<Session>()),
      server_(std::make_unique<StatusServer>([this](int channel) { return Snapshot(channel); })),
      reader_(this) {
  // history_ is declared after decoder_, so it is destroyed before the decoder it is handed here.
  history_ = std::make_unique<CaptureHistory>(CaptureFile(live_.CaptureDirectory()).Directory(), *decoder_);
  // The view of no frame: the captions and units the window starts with.
  FrameView view(*decoder_);
  shown_ = view.shown();
  // A zero interval fires each time the event loop is idle, so one slice of kSliceBytes is read
  // per pass while other events still run between slices.
  reader_.setInterval(0);
  connect(&reader_, &QTimer::timeout, this, &StationStatus::ReadMore);
  connect(&live_.client(), &TcpFrameClient::frameAccepted, this, &StationStatus::OnFrameAccepted);
  connect(&live_, &LiveReception::frameCaptured, this, [this] {
    history_->Touch();
    // A new frame changes the current capture file, so the history is touched and reading restarts
    // even if it had stopped.
    reader_.start();
  });
  // Reading starts at once so the chart and counts fill in without waiting for the first capture.
  reader_.start();
}

StationStatus::~StationStatus() = default;

bool StationStatus::Listen(const QString& host, quint16 port, QString& error) { return server_->Listen(host, port, error); }

void StationStatus::OnFrameAccepted(const QByteArray& frame, qint64 utcMilliseconds) {
  // Every accepted frame counts here, telemetry or not; Snapshot compares this count with the
  // frames captured to estimate how many were not written.
  ++accepted_;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                            static_cast<std::size_t>(frame.size()));
  if (ClassifyFrame(bytes) != FrameKind::Telemetry) return;
  // The latest frame alone, always as record 1.
  decoder_->StartNewLoad();
  decoder_->StoreFrame(FormatUtcMilliseconds(utcMilliseconds), TelemetryText(bytes));
  FrameView view(*decoder_);
  view.ShowFrame(1);
  shown_ = view.shown();
  values_ = decoder_->Store().record(1).Values;
  lastTimeStamp_ = view.timeStamp();
  lastFrameMs_ = utcMilliseconds;
  haveFrame_ = true;
}

void StationStatus::ReadMore() {
  // When Step reports nothing more to read, the timer stops; only a new capture or an incomplete
  // backlog in Snapshot starts it again.
  if (!history_->Step(live_.client().Clock().UtcMilliseconds(), kSliceBytes)) reader_.stop();
}

StatusSnapshot StationStatus::Snapshot(int chartChannel) {
  StatusSnapshot s;
  s.nowMilliseconds = live_.client().Clock().UtcMilliseconds();
  s.version = kProgramVersion;
  s.kissServer = kissServer_.toStdString();
  const int state = live_.client().State();
  s.kissConnected = state == kStateConnected;
  s.kissState = std::string(ConnectionStateText(state));
  s.kissLastError = live_.client().LastError().toStdString();
  s.framesCaptured = live_.framesCaptured();
  // With 120 frames accepted and 117 captured this gives 3; the result never goes below 0, and it
  // is 0 while nothing is being captured.
  s.captureFailures = live_.capturing() ? std::max<std::int64_t>(0, accepted_ - live_.framesCaptured()) : 0;
  s.capturePath = QFile::decodeName(QByteArray::fromStdString(live_.CapturePath())).toStdString();
  s.framesToday = history_->FramesIn(CaptureFileName(s.nowMilliseconds));
  s.haveFrame = haveFrame_;
  s.lastFrameMilliseconds = lastFrameMs_;
  s.values = values_;
  s.shown = shown_;
  s.lastTimeStamp = lastTimeStamp_;
  if (sharing_ != nullptr) {
    for (const StationSharing::ServerState& state : sharing_->ServerStates()) {
      SharingServerStatus server;
      server.name = state.name.toStdString();
      server.submitted = state.delivered;
      server.refused = state.refused;
      server.lastError = state.lastError.toStdString();
      server.failing = state.failing;
      server.lockedOut = state.lockedOut;
      if (state.submitted) {
        // The files from the cursor's first on are read for the count.
        history_->ReadFrom(state.submitted->empty() ? std::string() : state.submitted->begin()->first);
        server.backlog = history_->FramesAfter(*state.submitted);
        // Backlog counting needs files that may not be read yet, so reading resumes and a later
        // request gets the fuller count.
        if (!history_->Complete()) reader_.start();
      }
      s.servers.push_back(std::move(server));
    }
  }
  s.chartChannel = chartChannel;
  // The chart covers CaptureHistory::kSpanMs back from this snapshot's own time, so the chart and
  // the page's clock agree.
  s.chart = history_->Chart(chartChannel, s.nowMilliseconds - CaptureHistory::kSpanMs);
  s.chartComplete = history_->Complete();
  return s;
}

}  // namespace qz7rv
