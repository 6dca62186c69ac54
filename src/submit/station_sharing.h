#pragma once

#include <QNetworkAccessManager>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "submit/sids_form.h"
#include "submit/submit_cursor.h"

namespace qz7rv {

class LiveReception;
class SidsSubmitter;
class SubmitCursor;
class CaptureQueue;

// Where and as whom the frames are shared, from conf.ini: SIDS_URL (one or
// more addresses separated by blanks), NORAD_ID, CALLSIGN, LATITUDE,
// LONGITUDE. No servers when SIDS_URL is not set, or when something the
// servers need is missing (a problem says what).
struct SharingSetup {
  std::vector<QUrl> servers;
  StationIdentity station;
  std::vector<std::string> problems;  // "conf.ini: ...", one line each
};
// `live` false for --submit, which SUBMIT=NO does not stop.
SharingSetup SharingFromConfig(const ConfigSettings& settings, bool live = true);

// Shares every frame that live reception captures with each configured
// server: the capture files are the queue and each server has its cursor
// in the state place, so that nothing is lost over an outage, a restart or
// a kill. Reception and capture never wait for it.
class StationSharing : public QObject {
  Q_OBJECT
 public:
  explicit StationSharing(SharingSetup setup, QObject* parent = nullptr);
  ~StationSharing() override;

  bool enabled() const { return !setup_.servers.empty(); }
  // For tests: where the cursors go (default: the state place), the TLS
  // settings, and shorter delays.
  void SetStateDirectory(std::string directory) { stateDirectory_ = std::move(directory); }
  void SetSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }
  void SetDelays(std::chrono::milliseconds answerTimeout, std::chrono::milliseconds firstRetry,
                 std::chrono::milliseconds longestRetry);

  // Follows `live`: every frame it captures is submitted. Call Start()
  // after each live.Start() and Stop() after live.Stop().
  void Attach(LiveReception& live);
  void Start();
  void Stop();

  // The servers' addresses as they are shown (without user name or password).
  QStringList ServerNames() const;
  // One line per server: "submitted to HOST: N" in this connection.
  QStringList SubmittedLines() const;
  std::int64_t DeliveredInThisConnection() const;

  // What an onlooker is shown of each server, in SIDS_URL's order.
  struct ServerState {
    QString name;  // without user name, password or query
    std::int64_t delivered = 0;
    std::int64_t refused = 0;
    QString lastError;
    bool failing = false;  // attempts fail now: lastError says why
    bool lockedOut = false;  // another program submits to it from this place
    // How far each capture file has been submitted (delivered or refused,
    // with no frame before it still under way); none before the first frame.
    std::optional<SubmittedOffsets> submitted;
  };
  std::vector<ServerState> ServerStates() const;

 signals:
  // A line for the operator: a server's problems, or capture being off.
  void report(const QString& line);
  void countsChanged();

 private:
  struct Server;
  void Poke();
  // Makes the server's queue and submitter once this program holds its
  // cursor's lock; false (said once) while another program holds it.
  bool Engage(Server& server);
  // "<server> from <capture place>": a queue as the operator reads it.
  static QString QueueName(const Server& server);
  // Watches the capture place and its capture files.
  void OnPlaceChanged();

  SharingSetup setup_;
  std::string stateDirectory_;
  std::optional<QSslConfiguration> ssl_;
  std::optional<std::chrono::milliseconds> answerTimeout_, firstRetry_, longestRetry_;
  QNetworkAccessManager network_;
  LiveReception* live_ = nullptr;
  std::vector<std::unique_ptr<Server>> running_;
  std::string directory_;  // the capture place of the running queues
  QFileSystemWatcher watcher_;
  QTimer pokeSoon_;
  bool captureOffSaid_ = false;
};

}  // namespace qz7rv
