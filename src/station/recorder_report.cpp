/*
 * Turns the events of one live reception into timestamped lines on the operator's error stream.
 * Attach connects the socket, the reception and the frame client to the handlers. OnConnected and
 * OnConnectionLost share the OutageNotice, the connection time and the flapping counters, and
 * settledTimer_ ends a flapping spell through OnFlappingSettled. Refused satellite frames are
 * gathered into a count, a set of lengths and an overlong flag, which Flush says and clears on
 * refusedTimer_'s beat. KeepOutageIn needs Attach first, because the kept file's name comes from
 * server_; it carries an outage's begin across restarts by converting between wall and steady
 * time.
 */
#include "station/recorder_report.h"

#include <QFile>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "files/station_files.h"

namespace qz7rv {

RecorderReport::RecorderReport(std::string programName, std::ostream& err, Clock utcNow, Clock steadyNow,
                               QObject* parent)
    : QObject(parent),
      programName_(std::move(programName)),
      err_(err),
      utcNow_(std::move(utcNow)),
      steadyNow_(std::move(steadyNow)) {
  // Both timers fire once per start, so each restart pushes their deadline back instead of adding
  // a second timeout.
  refusedTimer_.setSingleShot(true);
  connect(&refusedTimer_, &QTimer::timeout, this, &RecorderReport::Flush);
  settledTimer_.setSingleShot(true);
  connect(&settledTimer_, &QTimer::timeout, this, &RecorderReport::OnFlappingSettled);
}

void RecorderReport::SetFlappingInterval(std::chrono::milliseconds interval) { flappingInterval_ = interval.count(); }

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
    // encodeName turns the message into the local 8-bit encoding before it becomes a byte string.
    Say(QFile::encodeName(text).toStdString());
  });
}

void RecorderReport::OnConnected() {
  const std::int64_t now = steadyNow_();
  // OnConnectionLost reads this to tell how long the connection lasted, and OnFlappingSettled
  // reads it to tell whether one is still up.
  connectedAt_ = now;
  // While it flaps, a connection is said once it has lasted.
  if (flapping_) {
    // Restarting the timer means the spell settles only if this connection is still up a whole
    // interval later; a drop before then restarts it again.
    settledTimer_.start(static_cast<int>(flappingInterval_));
    return;
  }
  std::string text = "connected to " + server_.toStdString();
  // When Succeeded returns a length, an outage has just ended: its length is added to the line and
  // the kept file is updated.
  if (const auto length = outage_.Succeeded(now)) {
    text += " (unreachable for " + DurationText(*length) + (outageFromBefore_ ? ", since before this start)" : ")");
    SaveOutage();
  }
  outageFromBefore_ = false;
  Say(text);
}

void RecorderReport::OnConnectionLost(const QString& reason) {
  const std::int64_t now = steadyNow_();
  const std::string why = reason.isEmpty() ? "connection ended" : reason.toStdString();
  const std::optional<std::int64_t> connectedAt = connectedAt_;
  connectedAt_.reset();
  // Only a connection that was made and lasted less than the interval counts as dropped; a failed
  // attempt leaves connectedAt empty. Example: connected at 100000 and lost at 102000 gives 2000 <
  // 60000, a drop.
  const bool dropped = connectedAt && now - *connectedAt < flappingInterval_;

  if (flapping_) {
    if (!connectedAt) return;  // attempts that fail are counted by the minute without a connection
    ++flappingDrops_;
    ++flappingUnsaid_;
    flappingReason_ = reason;
    settledTimer_.start(static_cast<int>(flappingInterval_));
    // With the interval 60000, a drop 30000 after the last line only adds to flappingUnsaid_; one
    // 60000 or more after it says the whole count gathered so far.
    if (now - flappingLastSaid_ >= flappingInterval_) {
      Say(server_.toStdString() + ": " + std::to_string(flappingUnsaid_) +
          (flappingUnsaid_ == 1 ? " connection" : " connections") + " dropped at once in the last " +
          DurationText(now - flappingLastSaid_) + " (" + why + ")");
      flappingUnsaid_ = 0;
      flappingLastSaid_ = now;
    }
    return;
  }
  // A drop starts a spell only if the previous short drop was at most one interval earlier: a
  // previous drop at 70000 and this one at 102000 gives 32000 ≤ 60000.
  if (dropped && lastShortDrop_ && now - *lastShortDrop_ <= flappingInterval_) {
    // The second connection in a row that ended at once: the server flaps.
    flapping_ = true;
    flappingSince_ = now;
    flappingDrops_ = 1;
    flappingUnsaid_ = 0;
    flappingLastSaid_ = now;
    flappingReason_ = reason;
    if (outage_.Failed(now) == OutageNotice::Say::Began) SaveOutage();
    Say(server_.toStdString() + ": " + why + " again, " + DurationText(now - *connectedAt) +
        " after connecting; connections dropped at once are counted and said once a minute");
    settledTimer_.start(static_cast<int>(flappingInterval_));
    lastShortDrop_ = now;
    return;
  }
  // A short drop is remembered for the next comparison, and a connection that lasted clears it. A
  // failed attempt leaves it as it is, so attempts between two drops do not break the pair.
  if (dropped) {
    lastShortDrop_ = now;
  } else if (connectedAt) {
    lastShortDrop_.reset();
  }

  const std::string again =
      live_->reconnects() ? "; trying again every " + DurationText(live_->reconnectTimer().interval()) : "";
  if (outageFromBefore_) {
    // The first failure after a restart says the outage it goes on with.
    outageFromBefore_ = false;
    // This branch does not call Failed, so the resumed outage goes on. Its steady begin is turned
    // back into wall time for the line, and value_or(now) covers a resumed outage that has no
    // begin.
    const std::int64_t began = outage_.began().value_or(now);
    Say(server_.toStdString() + ": " + why + again + " (unreachable since " +
        FormatUtcMilliseconds(WallTimeOf(began)).substr(0, 19) + "Z, before this start)");
    return;
  }
  switch (outage_.Failed(now)) {
    case OutageNotice::Say::Began:
      SaveOutage();
      Say(server_.toStdString() + ": " + why + again);
      break;
    case OutageNotice::Say::StillFailing:
      Say(server_.toStdString() + " still unreachable after " + DurationText(outage_.Length(now)) + " (" + why + ")");
      break;
    case OutageNotice::Say::Nothing:
      break;
  }
}

void RecorderReport::OnFlappingSettled() {
  if (!flapping_) return;
  const std::int64_t now = steadyNow_();
  const std::string count = std::to_string(flappingDrops_) + (flappingDrops_ == 1 ? " connection" : " connections") +
                            " dropped at once in " + DurationText(now - flappingSince_);
  if (connectedAt_) {
    // The outage ends at the moment the lasting connection was made, not when the spell settles,
    // so its length leaves out the settling interval.
    const std::optional<std::int64_t> length = outage_.Succeeded(*connectedAt_);
    SaveOutage();
    outageFromBefore_ = false;
    Say("connected to " + server_.toStdString() + " for " + DurationText(now - *connectedAt_) + " now" +
        (length ? " (unreachable for " + DurationText(*length) + ")" : std::string()) + "; " + count);
  } else {
    const std::string why = flappingReason_.isEmpty() ? "connection ended" : flappingReason_.toStdString();
    Say(server_.toStdString() + ": no connection for " + DurationText(flappingInterval_) + "; " + count + " (" + why +
        ")");
  }
  flapping_ = false;
  lastShortDrop_.reset();
}

void RecorderReport::KeepOutageIn(const std::string& stateDirectory) {
  stateDirectory_ = stateDirectory;
  const std::optional<KeptOutage> kept = KeptOutageFile();
  if (!kept) return;
  const std::optional<std::int64_t> began = kept->Load();
  if (!began) return;
  // Kept as wall time, which outlives the run; lengths go on in steady time.
  const std::int64_t steadyNow = steadyNow_();
  // The wall-time begin becomes a steady reading in the past. With utcNow 1000000, began 940000
  // and steadyNow 5000, the outage resumes as begun at steady -55000, which is 60000 ms ago.
  outage_.Resume(steadyNow - (utcNow_() - *began), steadyNow);
  outageFromBefore_ = true;
}

std::int64_t RecorderReport::WallTimeOf(std::int64_t steadyMilliseconds) const {
  // Assumes both clocks advanced equally since the reading: a steady reading 2000 ms old maps to
  // the wall time 2000 ms before now.
  return utcNow_() - (steadyNow_() - steadyMilliseconds);
}

std::optional<KeptOutage> RecorderReport::KeptOutageFile() const {
  if (stateDirectory_.empty()) return std::nullopt;
  return KeptOutage(stateDirectory_ + "/" + KissOutageFileName(server_.toStdString()), server_.toStdString());
}

// Writes the ongoing outage's begin, or removes the file when there is none.
void RecorderReport::SaveOutage() {
  const std::optional<KeptOutage> kept = KeptOutageFile();
  if (!kept) return;
  const std::optional<std::int64_t> began = outage_.began();
  // An outage without a begin is passed as nullopt; a non-empty answer from Save is a problem and
  // is said as a line of its own.
  const std::string problem = kept->Save(began ? std::optional<std::int64_t>(WallTimeOf(*began)) : std::nullopt);
  if (!problem.empty()) Say(problem);
}

void RecorderReport::OnSatelliteFrameRefused(qsizetype length, bool overlong) {
  ++refusedUnsaid_;
  if (overlong) {
    refusedOverlong_ = true;
  } else {
    // The set says each length once and in ascending order; overlong frames are said together as
    // one phrase instead.
    refusedLengths_.insert(length);
  }
  // The first of a run is said at once; the rest once a minute.
  if (!refusedTimer_.isActive()) {
    Flush();
    refusedTimer_.start(kRefusedFramesInterval);
  }
}

void RecorderReport::Flush() {
  // When the timer fires with nothing gathered, the timer is not restarted, so the next refused
  // frame is said at once.
  if (refusedUnsaid_ == 0) return;
  std::string lengths;
  for (const qsizetype length : refusedLengths_) lengths += (lengths.empty() ? "" : ", ") + std::to_string(length);
  // Example: the lengths 12 and 40 plus an overlong frame give "12, 40, more than 511".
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
