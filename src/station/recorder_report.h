#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "live/utc_clock.h"
#include "submit/outage_notice.h"

namespace qz7rv {

class LiveReception;

// What the recorder tells its operator on standard error, as a service's
// log: every line begins with the UTC time ("2026-12-13 04:31:31Z") and the
// program's name. A connection made is said ("connected to HOST:PORT"); an
// outage is said when it begins, then at most once an hour with its length,
// and its end with its length; frames from the satellite that are no
// telemetry frames are counted and said at most once a minute, with their
// lengths. The new attempts every 5 s are not said.
//
// A server that accepts each connection and drops it at once (a tunnel
// whose far end is down) is said once, and then summarised: a connection
// that ends within a minute of being made, a minute or less after another
// one did, begins a spell of flapping, said at most once a minute with the
// count of connections dropped, and its end with the count when it settles:
// a connection that has lasted a minute, or a minute without a connection.
// The outage begun by the first drop goes on through the spell, and its
// begin is kept in the state directory (KissOutageFileName, one per server), so that an outage that began before
// a restart is said with its whole length when it ends.
class RecorderReport : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRefusedFramesInterval{60000};
  static constexpr std::chrono::milliseconds kFlappingInterval{60000};
  // Milliseconds: since 1970 UTC for the line's time (the wall clock), of
  // the steady clock for lengths of time, which a clock set at boot must not
  // stretch or shrink.
  using Clock = std::function<std::int64_t()>;

  RecorderReport(std::string programName, std::ostream& err, Clock utcNow, Clock steadyNow = &SteadyMilliseconds,
                 QObject* parent = nullptr);

  // Follows the reception of the server named HOST:PORT.
  void Attach(LiveReception& live, const QString& server);
  // Where an ongoing outage's begin is kept over a restart; none when empty.
  // An outage of the attached server kept there is taken up again.
  void KeepOutageIn(const std::string& stateDirectory);
  // For tests: the length of a spell of flapping's minute.
  void SetFlappingInterval(std::chrono::milliseconds interval);
  // One line: "<UTC time> <program>: <text>".
  void Say(const std::string& text);
  void Say(const QString& text) { Say(text.toStdString()); }
  // Says the satellite frames passed over and not said yet.
  void Flush();
  // The run's first line: the version, the server, where the frames go and
  // the servers they are shared with.
  void SayStarted(const std::string& version, const std::string& captureDirectory, const QStringList& sharedWith);
  // The frames captured and submitted so far: hourly with --quiet ("since
  // start"), and as the run's last line ("stopped: ...").
  void SayCounts(std::int64_t captured, const QStringList& submitted, bool stopped);

 private:
  void OnConnected();
  void OnConnectionLost(const QString& reason);
  void OnSatelliteFrameRefused(qsizetype length, bool overlong);
  void OnFlappingSettled();
  std::string FlappingCountText(std::int64_t now) const;
  void SaveOutage();
  // The file of the state directory that keeps the server's outage's begin.
  std::optional<KeptOutage> KeptOutageFile() const;
  // The wall time (ms since 1970 UTC) of a reading of the steady clock.
  std::int64_t WallTimeOf(std::int64_t steadyMilliseconds) const;

  std::string programName_;
  std::ostream& err_;
  Clock utcNow_;
  Clock steadyNow_;
  LiveReception* live_ = nullptr;
  QString server_;
  OutageNotice outage_;
  QTimer refusedTimer_;
  std::int64_t refusedUnsaid_ = 0;
  std::set<qsizetype> refusedLengths_;
  bool refusedOverlong_ = false;

  std::int64_t flappingInterval_ = kFlappingInterval.count();
  std::optional<std::int64_t> connectedAt_;
  std::optional<std::int64_t> lastShortDrop_;  // of a connection that ended within the interval
  bool flapping_ = false;
  std::int64_t flappingSince_ = 0;
  std::int64_t flappingDrops_ = 0;       // in the whole spell
  std::int64_t flappingUnsaid_ = 0;      // since its last line
  std::int64_t flappingLastSaid_ = 0;
  QString flappingReason_;
  QTimer settledTimer_;

  std::string stateDirectory_;
  bool outageFromBefore_ = false;  // the ongoing outage began before this start
};

}  // namespace qz7rv
