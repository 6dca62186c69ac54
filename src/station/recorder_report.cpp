#include "station/recorder_report.h"

#include <QFile>
#include <QTcpSocket>

#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"

namespace qz7rv {

RecorderReport::RecorderReport(std::string programName, std::ostream& err, Clock utcNow, Clock steadyNow,
                               QObject* parent)
    : QObject(parent),
      programName_(std::move(programName)),
      err_(err),
      utcNow_(std::move(utcNow)),
      steadyNow_(std::move(steadyNow)) {
  refusedTimer_.setSingleShot(true);
  connect(&refusedTimer_, &QTimer::timeout, this, &RecorderReport::Flush);
}

void RecorderReport::Say(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS" of the frames' own stamp text, and a Z for UTC.
  err_ << FormatUtcMilliseconds(utcNow_()).substr(0, 19) << "Z " << programName_ << ": " << text << '\n';
  err_.flush();
}

void RecorderReport::Attach(LiveReception& live, const QString& server) {
  live_ = &live;
  server_ = server;
  connect(&live.client().Socket(), &QTcpSocket::connected, this, &RecorderReport::OnConnected);
  connect(&live, &LiveReception::connectionLost, this, &RecorderReport::OnConnectionLost);
  connect(&live.client(), &TcpFrameClient::satelliteFrameRefused, this, &RecorderReport::OnSatelliteFrameRefused);
  connect(&live, &LiveReception::statusMessage, this, [this](const QString& text) {
    // The next attempt is no news: the outage has been said.
    if (text == live_->ReconnectingText()) return;
    Say(QFile::encodeName(text).toStdString());
  });
}

void RecorderReport::OnConnected() {
  std::string text = "connected to " + server_.toStdString();
  if (const auto length = outage_.Succeeded(steadyNow_())) text += " (unreachable for " + DurationText(*length) + ")";
  Say(text);
}

void RecorderReport::OnConnectionLost(const QString& reason) {
  const std::int64_t now = steadyNow_();
  const std::string why = reason.isEmpty() ? "connection ended" : reason.toStdString();
  switch (outage_.Failed(now)) {
    case OutageNotice::Say::Began:
      Say(server_.toStdString() + ": " + why +
          (live_->reconnects() ? "; trying again every " + DurationText(live_->reconnectTimer().interval()) : ""));
      break;
    case OutageNotice::Say::StillFailing:
      Say(server_.toStdString() + " still unreachable after " + DurationText(outage_.Length(now)) + " (" + why + ")");
      break;
    case OutageNotice::Say::Nothing:
      break;
  }
}

void RecorderReport::OnSatelliteFrameRefused(qsizetype length, bool overlong) {
  ++refusedUnsaid_;
  if (overlong) {
    refusedOverlong_ = true;
  } else {
    refusedLengths_.insert(length);
  }
  // The first of a run is said at once; the rest once a minute.
  if (!refusedTimer_.isActive()) {
    Flush();
    refusedTimer_.start(kRefusedFramesInterval);
  }
}

void RecorderReport::Flush() {
  if (refusedUnsaid_ == 0) return;
  std::string lengths;
  for (const qsizetype length : refusedLengths_) lengths += (lengths.empty() ? "" : ", ") + std::to_string(length);
  if (refusedOverlong_) lengths += std::string(lengths.empty() ? "" : ", ") + "more than 511";
  Say(std::to_string(refusedUnsaid_) + (refusedUnsaid_ == 1 ? " frame" : " frames") + " from " +
      std::string(kSatelliteCallsign) + " passed over: " + lengths + " bytes, not a telemetry frame (" +
      std::to_string(kTelemetryFrameBytes) + " bytes)");
  refusedUnsaid_ = 0;
  refusedLengths_.clear();
  refusedOverlong_ = false;
  // The next one waits for the rest of the minute.
  refusedTimer_.start(kRefusedFramesInterval);
}

void RecorderReport::SayStarted(const std::string& version, const std::string& captureDirectory,
                                const QStringList& sharedWith) {
  Say("started (version " + version + "): recording " + server_.toStdString() + " into " +
      (captureDirectory.empty() ? std::string("no capture file (capture is off)") : captureDirectory) + "; " +
      (sharedWith.isEmpty() ? std::string("sharing with no server")
                            : "sharing with " + sharedWith.join(QStringLiteral(", ")).toStdString()));
}

void RecorderReport::SayCounts(std::int64_t captured, const QStringList& submitted, bool stopped) {
  std::string text = (stopped ? "stopped: " : "since start: ") + std::to_string(captured) +
                     (captured == 1 ? " frame" : " frames") + " captured";
  if (!submitted.isEmpty()) text += "; " + submitted.join(QStringLiteral(", ")).toStdString();
  Say(text);
}

}  // namespace qz7rv
