#include "submit/station_sharing.h"

#include <QDir>
#include <QFile>
#include <QSslSocket>

#include <algorithm>

#include "capture/capture_file.h"
#include "files/station_places.h"
#include "live/live_reception.h"
#include "submit/frame_queue.h"
#include "submit/sids_submitter.h"
#include "submit/submit_cursor.h"

namespace qz7rv {

namespace {

QString PathText(const std::string& nativePath) { return QFile::decodeName(QByteArray::fromStdString(nativePath)); }

}  // namespace

SharingSetup SharingFromConfig(const ConfigSettings& settings, bool live) {
  SharingSetup setup;
  if (settings.SidsUrls.empty() || (live && settings.Submit == false)) return setup;
  std::vector<std::string> missing;
  const auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  if (!settings.NoradId || !digits(*settings.NoradId)) missing.push_back("NORAD_ID");
  if (!settings.Callsign || settings.Callsign->empty()) missing.push_back("CALLSIGN");
  if (!settings.Latitude) missing.push_back("LATITUDE");
  if (!settings.Longitude) missing.push_back("LONGITUDE");
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    setup.problems.push_back(std::string(kConfigFileName) + ": SIDS_URL needs " + names + ": nothing is submitted");
    return setup;
  }
  setup.station = {*settings.NoradId, *settings.Callsign, *settings.Latitude, *settings.Longitude};
  std::vector<std::string> seen;
  for (const std::string& text : settings.SidsUrls) {
    // The same server named twice is one server: one queue, one submitter.
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    const QUrl url(QString::fromLatin1(QByteArray::fromStdString(text)), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
      setup.problems.push_back(std::string(kConfigFileName) + ": SIDS_URL " + text + " is not an http or https address");
    } else if (scheme == "https" && !QSslSocket::supportsSsl()) {
      setup.problems.push_back(std::string(kConfigFileName) + ": SIDS_URL " + text + ": no TLS library for https");
    } else {
      setup.servers.push_back(url);
    }
  }
  return setup;
}

struct StationSharing::Server {
  QUrl url;
  std::string directory;  // of the capture files
  std::unique_ptr<SubmitCursor> cursor;
  // Made once this program holds the cursor's lock, so that they start from
  // where another program left the cursor.
  std::unique_ptr<CaptureQueue> queue;
  std::unique_ptr<SidsSubmitter> submitter;
  QString lockSaid;  // the latest line said about the lock, said once
};

StationSharing::StationSharing(SharingSetup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      stateDirectory_(StateDirectory(PlaceEnvironment::FromProcess())),
      network_(this) {
  watcher_.setObjectName(QStringLiteral("CapturePlaceWatcher"));
  // Every capture at the place wakes the submitter, whichever program
  // captured it; a burst of appends is one wake-up.
  pokeSoon_.setSingleShot(true);
  pokeSoon_.setInterval(0);
  connect(&pokeSoon_, &QTimer::timeout, this, &StationSharing::Poke);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &StationSharing::OnPlaceChanged);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { pokeSoon_.start(); });
}

StationSharing::~StationSharing() { Stop(); }

void StationSharing::SetDelays(std::chrono::milliseconds answerTimeout, std::chrono::milliseconds firstRetry,
                               std::chrono::milliseconds longestRetry) {
  answerTimeout_ = answerTimeout;
  firstRetry_ = firstRetry;
  longestRetry_ = longestRetry;
}

void StationSharing::Attach(LiveReception& live) {
  live_ = &live;
  // Without servers the reception makes no texts for us.
  if (enabled()) connect(&live, &LiveReception::frameCaptured, this, &StationSharing::Poke);
}

void StationSharing::Start() {
  Stop();
  if (!enabled() || live_ == nullptr) return;
  if (!live_->capturing()) {
    if (!captureOffSaid_) emit report(QStringLiteral("capture is off (CAPTURE=NO): nothing is submitted"));
    captureOffSaid_ = true;
    return;
  }
  directory_ = CaptureDirectory(PlaceEnvironment::FromProcess(), live_->CaptureDirectory());
  for (const QUrl& url : setup_.servers) {
    auto server = std::make_unique<Server>();
    server->url = url;
    server->directory = directory_;
    server->cursor =
        std::make_unique<SubmitCursor>(stateDirectory_, directory_, url.toString(QUrl::FullyEncoded).toStdString());
    running_.push_back(std::move(server));
  }
  OnPlaceChanged();
  // What waits from earlier runs goes first.
  Poke();
}

bool StationSharing::Engage(Server& server) {
  if (server.submitter) return true;
  // The window and a recorder at the same capture place would otherwise
  // both send every frame: one program submits from a place to a server at
  // a time.
  const SubmitCursor::Lock lock = server.cursor->TryLock();
  if (lock != SubmitCursor::Lock::Held) {
    const QString queue = QueueName(server);
    QString line;
    if (lock == SubmitCursor::Lock::Failed) {
      line = queue + QStringLiteral(": nothing is submitted: ") + PathText(server.cursor->Problem());
    } else if (const long holder = server.cursor->LockHolder(); holder > 0) {
      line = queue + QStringLiteral(": already being submitted to by process %1; this program takes over when it ends")
                         .arg(holder);
    } else {
      line = queue + QStringLiteral(": already being submitted to by another program (lock ") +
             PathText(server.cursor->LockPath()) + QStringLiteral("); this program takes over when it ends");
    }
    // Said once, and again only when it changes.
    if (line != server.lockSaid) emit report(line);
    server.lockSaid = line;
    return false;
  }
  if (!server.lockSaid.isEmpty()) emit report(QueueName(server) + QStringLiteral(": this program submits now"));
  server.lockSaid.clear();
  server.queue = std::make_unique<CaptureQueue>(server.directory, *server.cursor);
  server.submitter = std::make_unique<SidsSubmitter>(network_, server.url, setup_.station, *server.queue);
  SidsSubmitter& submitter = *server.submitter;
  if (ssl_) submitter.SetSslConfiguration(*ssl_);
  if (answerTimeout_) submitter.SetAnswerTimeout(*answerTimeout_);
  if (firstRetry_) submitter.SetRetryDelays(*firstRetry_, *longestRetry_);
  // This program holds the lock: a failure of the server's before this start is its to end.
  submitter.KeepOutageIn(server.cursor->OutagePath());
  connect(&submitter, &SidsSubmitter::report, this, &StationSharing::report);
  connect(&submitter, &SidsSubmitter::countsChanged, this, &StationSharing::countsChanged);
  return true;
}

QString StationSharing::QueueName(const Server& server) {
  return SidsSubmitter::ServerName(server.url) + QStringLiteral(" from ") + PathText(server.directory);
}

void StationSharing::OnPlaceChanged() {
  if (directory_.empty()) return;
  // The place itself (new files, files that go), and every capture file in
  // it (frames appended by any program).
  const QString place = PathText(directory_);
  QStringList wanted{place};
  const QDir dir(place);
  const QString captureFiles = QLatin1StringView(kCaptureNamePrefix) + u'*' + QLatin1StringView(kCaptureNameSuffix);
  for (const QString& name : dir.entryList({captureFiles}, QDir::Files | QDir::NoSymLinks))
    wanted << dir.filePath(name);
  const QStringList watched = watcher_.files() + watcher_.directories();
  QStringList added;
  for (const QString& path : wanted)
    if (!watched.contains(path)) added << path;
  // A place not made yet is watched from its parent on; the next Start() tries again.
  if (!added.isEmpty()) watcher_.addPaths(added);
  pokeSoon_.start();
}

void StationSharing::Stop() {
  pokeSoon_.stop();
  const QStringList watched = watcher_.files() + watcher_.directories();
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  for (const auto& server : running_) {
    if (server->submitter) server->submitter->Stop();
  }
  running_.clear();
}

void StationSharing::Poke() {
  for (const auto& server : running_) {
    if (Engage(*server)) server->submitter->Poke();
  }
}

QStringList StationSharing::ServerNames() const {
  QStringList names;
  for (const QUrl& url : setup_.servers) names << SidsSubmitter::ServerName(url);
  return names;
}

QStringList StationSharing::SubmittedLines() const {
  QStringList lines;
  for (const auto& server : running_) {
    if (!server->submitter) continue;
    lines << QStringLiteral("submitted to %1: %2")
                 .arg(server->submitter->ServerName())
                 .arg(server->submitter->counts().delivered);
  }
  return lines;
}

std::vector<StationSharing::ServerState> StationSharing::ServerStates() const {
  std::vector<ServerState> states;
  for (const auto& server : running_) {
    ServerState state;
    state.name = SidsSubmitter::ServerName(server->url);
    if (server->submitter) {
      state.delivered = server->submitter->counts().delivered;
      state.refused = server->submitter->counts().refused;
      state.lastError = server->submitter->LastError();
      state.failing = server->submitter->Failing();
      // What is done, a save ahead of the cursor on disk.
      state.submitted = server->queue->DoneOffsets();
    } else {
      state.lockedOut = !server->lockSaid.isEmpty();
    }
    states.push_back(std::move(state));
  }
  return states;
}

std::int64_t StationSharing::DeliveredInThisConnection() const {
  std::int64_t total = 0;
  for (const auto& server : running_) {
    if (server->submitter) total += server->submitter->counts().delivered;
  }
  return total;
}

}  // namespace qz7rv
