#include "station/record_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ansi_text.h"
#include "model/server_address.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "config/config.h"
#include "files/station_places.h"
#include "live/utc_clock.h"
#include "station/recorder_report.h"
#include "status/station_status.h"
#include "submit/station_sharing.h"
#include "program_version.h"

namespace qz7rv {

namespace {

// The signals that end a recording, taken as data from a descriptor rather
// than by a handler, so that the end runs on the event loop like anything
// else. They stay blocked while the recording runs; every thread started
// meanwhile inherits that.
class EndingSignals {
 public:
  EndingSignals() {
    sigemptyset(&mask_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask_, s);
    pthread_sigmask(SIG_BLOCK, &mask_, &previous_);
    fd_ = ::signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~EndingSignals() {
    if (fd_ >= 0) ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  int fd() const { return fd_; }
  // Takes the waiting signals; true when one came.
  bool Take() {
    signalfd_siginfo info{};
    bool any = false;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
  }

 private:
  sigset_t mask_{};
  sigset_t previous_{};
  int fd_ = -1;
};

QString ScreenText(const std::string& configBytes) { return QString::fromStdString(AnsiToUtf8(configBytes)); }

}  // namespace

int RunRecord(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // conf.ini where the window finds it too.
  const PlaceEnvironment places =
      PlaceEnvironment::ForProgram(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  const std::optional<std::string> configPath = FindConfigFile(places);
  const ConfigSettings settings = configPath ? ReadConfigFile(*configPath) : ConfigSettings{};
  // Problems with the values are told with the path of the file they are in.
  std::vector<std::string> problems;
  for (const std::string& problem : settings.Problems) problems.push_back(NamedAfterConfigFile(problem, *configPath));

  QString host = QString::fromStdString(line.serverHost);
  int port = line.serverPort;
  if (host.isEmpty()) {
    host = settings.TcpServer ? ScreenText(*settings.TcpServer) : QString();
    port = settings.TcpPort ? *settings.TcpPort : 0;
  }
  TcpFrameClient client{UtcClock()};
  client.SetRemoteHost(host);
  client.SetRemotePort(port);
  if (!client.HasServer()) {
    for (const std::string& problem : problems) err << line.programName << ": " << problem << '\n';
    // The file read, or else the user's own place for one.
    err << line.programName << ": " << kNoTcpServerMessage << " (give --server HOST:PORT, or TCP_SERVER and TCP_PORT in "
        << ConfigPlaceToName(places) << ")\n";
    return 2;
  }
  const std::string server = HostPortText(host.trimmed().toStdString(), port);

  // A reader of the output that goes away must not end the recording.
  std::signal(SIGPIPE, SIG_IGN);
  EndingSignals ending;
  if (ending.fd() < 0) {
    err << line.programName << ": cannot watch for signals\n";
    return 1;
  }

  // From here on every line is the service's log: time-stamped.
  const UtcClock clock;
  RecorderReport report(line.programName, err, [&clock] { return clock.UtcMilliseconds(); });
  for (const std::string& problem : problems) report.Say(problem);

  // The recorder records: CAPTURE=NO and TCP_RECONNECT=NO are for the window.
  LiveReception live(client, nullptr);
  live.SetCaptureDirectory(settings.CaptureDirectory.value_or(std::string()));
  if (!line.quiet) {
    QObject::connect(&live, &LiveReception::frameCaptured, [&](const QString& stamp, const QString&, qint64 count) {
      out << stamp.toStdString() << "  " << live.CapturePath() << "  " << count << '\n';
      out.flush();
    });
  }
  report.Attach(live, QString::fromStdString(server));
  // An outage that began before this start is said with its whole length.
  report.KeepOutageIn(StateDirectory(places));

  // Every frame captured goes on to the telemetry servers of SIDS_URL.
  SharingSetup sharingSetup = SharingFromConfig(settings);
  for (const std::string& problem : sharingSetup.problems) report.Say(NamedAfterConfigFile(problem, configPath.value_or(kConfigFileName)));
  StationSharing sharing(std::move(sharingSetup));
  sharing.Attach(live);
  QObject::connect(&sharing, &StationSharing::report, [&](const QString& text) { report.Say(text); });

  // The status page, when asked for: --status, else conf.ini's STATUS_LISTEN.
  std::string statusHost = line.statusHost;
  int statusPort = line.statusPort;
  if (statusHost.empty() && settings.StatusListen && !settings.StatusListen->empty()) {
    // A value that is no address was told among the conf.ini problems.
    if (!ParseListenAddress(*settings.StatusListen, statusHost, statusPort)) statusHost.clear();
  }
  std::unique_ptr<StationStatus> status;
  if (!statusHost.empty()) {
    status = std::make_unique<StationStatus>(live, &sharing, QString::fromStdString(server));
    QString why;
    const std::string address = HostPortText(statusHost, statusPort);
    if (status->Listen(QString::fromStdString(statusHost), static_cast<quint16>(statusPort), why)) {
      report.Say("status page at http://" + address + "/");
    } else {
      // The recording goes on without it.
      report.Say("no status page at " + address + ": " + why.toStdString());
      status.reset();
    }
  }

  QSocketNotifier notifier(ending.fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    if (ending.Take()) QCoreApplication::exit(0);
  });

  if (!live.Start()) return 2;
  sharing.Start();
  report.SayStarted(kProgramVersion,
                    live.capturing() ? std::filesystem::path(live.CapturePath()).parent_path().string() : std::string(),
                    sharing.ServerNames());
  // Without a line per frame, the counts are said once an hour.
  QTimer hourly;
  if (line.quiet) {
    QObject::connect(&hourly, &QTimer::timeout,
                     [&] { report.SayCounts(live.framesCaptured(), sharing.SubmittedLines(), false); });
    hourly.start(std::chrono::hours(1));
  }
  QCoreApplication::exec();
  const QStringList submitted = sharing.SubmittedLines();
  sharing.Stop();  // a frame under way goes again next time
  live.Stop();     // the capture flushed to disk and closed
  report.Flush();
  report.SayCounts(live.framesCaptured(), submitted, true);
  out.flush();
  err.flush();
  return 0;
}

}  // namespace qz7rv
