/*
 * Reads the sharing setup from conf.ini and builds a queue and a submitter for each configured
 * server over the same list of files. It then runs the event loop until every submitter has
 * reported drained, prints each server's counts, and returns the exit status built from the file
 * problems and those counts.
 */
#include "station/submit_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "decoders/decode_input.h"
#include "files/station_places.h"
#include "submit/frame_queue.h"
#include "submit/sids_submitter.h"
#include "submit/station_sharing.h"

namespace qz7rv {

namespace {

// Attempts at one frame before a server is given up: 30 s + 5 s + 30 s +
// 10 s + 30 s at the most, under two minutes.
constexpr int kAttemptsBeforeGivingUp = 3;

}  // namespace

int RunSubmit(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // conf.ini as --record and the window find it.
  const PlaceEnvironment places =
      PlaceEnvironment::ForProgram(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  const std::optional<std::string> configPath = FindConfigFile(places);
  // A missing conf.ini gives default settings, so the run reaches the no-server check and exits 2
  // instead of failing on the read.
  const ConfigSettings settings = configPath ? ReadConfigFile(*configPath) : ConfigSettings{};
  const std::string configName = configPath.value_or(kConfigFileName);
  for (const std::string& problem : settings.Problems)
    err << line.programName << ": " << NamedAfterConfigFile(problem, configName) << '\n';
  const SharingSetup setup = SharingFromConfig(settings, false);
  for (const std::string& problem : setup.problems)
    err << line.programName << ": " << NamedAfterConfigFile(problem, configName) << '\n';
  if (setup.servers.empty()) {
    const std::string place = ConfigPlaceToName(places);
    err << line.programName << ": no telemetry server configured (give SIDS_URL, NORAD_ID, CALLSIGN, LATITUDE and "
        << "LONGITUDE in " << place << ")\n";
    return 2;
  }

  // A recording on standard input is read once, for every server.
  std::shared_ptr<const StandardInputRecording> standardInput;
  if (std::find(line.filePaths.begin(), line.filePaths.end(), kStandardInputPath) != line.filePaths.end()) {
    standardInput = std::make_shared<const StandardInputRecording>(ReadStandardInputRecording());
  }

  QNetworkAccessManager network;
  struct Server {
    std::unique_ptr<FileListQueue> queue;
    std::unique_ptr<SidsSubmitter> submitter;
    bool drained = false;
  };
  std::vector<Server> servers;
  std::size_t drained = 0;
  for (const QUrl& url : setup.servers) {
    Server server;
    // What reached this server in an earlier run is remembered in the state place.
    server.queue = std::make_unique<FileListQueue>(line.filePaths, standardInput, StateDirectory(places),
                                                   url.toString(QUrl::FullyEncoded).toStdString(), line.again);
    server.submitter = std::make_unique<SidsSubmitter>(network, url, setup.station, *server.queue);
    server.submitter->SetGiveUpAfter(kAttemptsBeforeGivingUp);
    servers.push_back(std::move(server));
  }
  // The signals are connected only once every server is in the vector, because push_back may move
  // the elements and would leave a pointer taken earlier dangling.
  for (Server& server : servers) {
    Server* s = &server;
    // err, line, drained and servers are captured by reference; these locals outlive the event
    // loop that runs the lambdas.
    QObject::connect(s->submitter.get(), &SidsSubmitter::report, [&](const QString& text) {
      err << line.programName << ": " << text.toStdString() << '\n';
      err.flush();
    });
    QObject::connect(s->submitter.get(), &SidsSubmitter::drained, [&, s] {
      // A repeated drained signal from one server is ignored, so the counter reaches
      // servers.size() only when each server has finished.
      if (s->drained) return;
      s->drained = true;
      if (++drained == servers.size()) QCoreApplication::exit(0);
    });
  }
  for (Server& server : servers) server.submitter->Poke();
  // An exit() called before exec() would not end a loop that is not yet running, so exec is
  // skipped when Poke already drained every server.
  if (drained < servers.size()) QCoreApplication::exec();

  // The files are the same for every server: their problems are told once.
  const FileListQueue& first = *servers.front().queue;
  for (const std::string& problem : first.Problems()) err << line.programName << ": " << problem << '\n';
  if (first.unstamped() > 0) {
    err << line.programName << ": " << first.unstamped() << " frame" << (first.unstamped() == 1 ? "" : "s")
        << " without a time stamp not submitted\n";
  }
  // An unstamped frame or a file problem makes the run return 1, whatever the servers did.
  bool all = first.unstamped() == 0 && first.Problems().empty();
  for (const Server& server : servers) {
    if (server.queue->skippedBytes() > 0) {
      err << line.programName << ": " << server.submitter->ServerName().toStdString()
          << ": frames delivered in an earlier run not sent again (--again sends them)\n";
    }
  }
  for (const Server& server : servers) {
    const SidsSubmitter::Counts& c = server.submitter->counts();
    out << server.submitter->ServerName().toStdString() << ": " << c.delivered << " delivered, " << c.refused
        << " refused, " << c.failed << " failed\n";
    // A refused or failed frame at any server turns the status to 1; frames skipped as delivered
    // in an earlier run do not.
    if (c.refused > 0 || c.failed > 0) all = false;
  }
  out.flush();
  err.flush();
  return all ? 0 : 1;
}

}  // namespace qz7rv
