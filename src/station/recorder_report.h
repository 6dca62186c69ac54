#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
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
class RecorderReport : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRefusedFramesInterval{60000};
  // Milliseconds: since 1970 UTC for the line's time (the wall clock), of
  // the steady clock for lengths of time, which a clock set at boot must not
  // stretch or shrink.
  using Clock = std::function<std::int64_t()>;

  RecorderReport(std::string programName, std::ostream& err, Clock utcNow, Clock steadyNow = &SteadyMilliseconds,
                 QObject* parent = nullptr);

  // Follows the reception of the server named HOST:PORT.
  void Attach(LiveReception& live, const QString& server);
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
};

}  // namespace qz7rv
