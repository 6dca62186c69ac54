#include "submit/station_sharing.h"

#include <QSslSocket>

#include "capture/capture_file.h"
#include "live/live_reception.h"
#include "submit/frame_queue.h"
#include "submit/sids_submitter.h"
#include "submit/submit_cursor.h"

namespace qz7rv {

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
  for (const std::string& text : settings.SidsUrls) {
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
  bool lockedOutSaid = false;
};

StationSharing::StationSharing(SharingSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), stateDirectory_(StateDirectory()), network_(this) {}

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
  const std::string directory = CaptureFile(live_->CaptureDirectory()).Directory();
  for (const QUrl& url : setup_.servers) {
    auto server = std::make_unique<Server>();
    server->url = url;
    server->directory = directory;
    server->cursor = std::make_unique<SubmitCursor>(stateDirectory_, url.toString(QUrl::FullyEncoded).toStdString());
    running_.push_back(std::move(server));
  }
  // What waits from earlier runs goes first.
  Poke();
}

bool StationSharing::Engage(Server& server) {
  if (server.submitter) return true;
  // The window and a recorder at the same capture place would otherwise
  // both send every frame: one program submits to a server at a time.
  if (!server.cursor->TryLock()) {
    // Who holds it is looked up only for the one line that says so.
    if (!server.lockedOutSaid) {
      const long holder = server.cursor->LockHolder();
      emit report(SidsSubmitter::ServerName(server.url) + QStringLiteral(": already being submitted to by ") +
                  (holder > 0 ? QStringLiteral("process %1").arg(holder) : QStringLiteral("another program")) +
                  QStringLiteral("; this program takes over when it ends"));
      server.lockedOutSaid = true;
    }
    return false;
  }
  server.queue = std::make_unique<CaptureQueue>(server.directory, *server.cursor);
  server.submitter = std::make_unique<SidsSubmitter>(network_, server.url, setup_.station, *server.queue);
  SidsSubmitter& submitter = *server.submitter;
  if (ssl_) submitter.SetSslConfiguration(*ssl_);
  if (answerTimeout_) submitter.SetAnswerTimeout(*answerTimeout_);
  if (firstRetry_) submitter.SetRetryDelays(*firstRetry_, *longestRetry_);
  connect(&submitter, &SidsSubmitter::report, this, &StationSharing::report);
  connect(&submitter, &SidsSubmitter::countsChanged, this, &StationSharing::countsChanged);
  return true;
}

void StationSharing::Stop() {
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
      state.place = server->cursor->Load();
    } else {
      state.lockedOut = server->lockedOutSaid;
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
