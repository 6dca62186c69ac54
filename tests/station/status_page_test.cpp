// The recorder's status page, metrics and JSON, served by the real program
// while a KISS server of the test's own sends it frames.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/kiss_file.h"
#include "capture/capture_file.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/recorder_environment.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

constexpr const char* kProgram = QZ7RV_STATION_BINARY;

// A tool the checks need: its path, or a reason to skip. Only the package
// build, whose Build-Depends decide what is installed, may do without.
QString Tool(const char* name, const char* package, std::string& skip) {
  const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
  if (path.isEmpty()) {
    skip = std::string(name) + " (package " + package + ") is not installed";
    if (qEnvironmentVariableIsEmpty("DEB_BUILD_ARCH")) ADD_FAILURE() << skip;
  }
  return path;
}

// A loopback port no one listens at just now.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

struct Answer {
  int status = 0;  // 0: no answer (the connection was closed)
  QByteArray headers;
  QByteArray body;
};

// One request on a connection of its own, the answer read to its end.
Answer Fetch(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return {};
  socket.write(request);
  QByteArray all;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) all += socket.readAll();
  all += socket.readAll();
  Answer answer;
  const int end = all.indexOf("\r\n\r\n");
  if (!all.startsWith("HTTP/1.1 ") || end < 0) return answer;
  answer.status = all.mid(9, 3).toInt();
  // Field names are case-insensitive; Qt 6.8 writes them in lower case.
  answer.headers = all.left(end).toLower();
  answer.body = all.mid(end + 4);
  return answer;
}

Answer Get(quint16 port, const QByteArray& target) {
  return Fetch(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The TCP sockets of a process in a state (hex, as /proc/net/tcp writes it:
// 0A listening, 01 established), at a local port or any (0).
int SocketsIn(qint64 pid, const std::string& wanted, quint16 localPort = 0) {
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(fds.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      char target[256] = {};
      const std::string link = fds + "/" + e->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      const std::string t(target, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (t.starts_with("socket:[")) inodes.insert(t.substr(8, t.size() - 9));
    }
    ::closedir(d);
  }
  int listening = 0;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream f("/proc/" + std::to_string(pid) + table);
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const bool atPort = localPort == 0 || local.ends_with(":" + QString::number(localPort, 16).toUpper().rightJustified(4, '0').toStdString());
      if (state == wanted && atPort && inodes.count(inode)) ++listening;
    }
  }
  return listening;
}

int ListeningSockets(qint64 pid) { return SocketsIn(pid, "0A"); }
// The connections the recorder holds open at its status port.
int HeldConnections(qint64 pid, quint16 port) { return SocketsIn(pid, "01", port); }

class StatusPageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost, 0)); }
  void TearDown() override {
    if (recorder && recorder->state() != QProcess::NotRunning) {
      recorder->terminate();
      recorder->waitForFinished(10000);
    }
  }

  // Starts the recorder of the test's KISS server with these more arguments
  // and takes the server's side of its connection.
  bool StartRecorder(const QStringList& more) {
    recorder = std::make_unique<QProcess>();
    recorder->setProcessEnvironment(testing::RecorderEnvironment(dir));
    recorder->start(kProgram, QStringList{"--record", "--server", "127.0.0.1:" + QString::number(kiss.serverPort())} + more);
    if (!testing::WaitFor([&] { return kiss.hasPendingConnections(); }, 20000)) return false;
    peer = kiss.nextPendingConnection();
    return true;
  }
  bool StartWithStatus() {
    port = FreePort();
    if (!StartRecorder({"--status", QString::number(port)})) return false;
    return testing::WaitFor([&] { return Errors().contains("status page at http://127.0.0.1:" + QString::number(port) + "/"); },
                            20000);
  }
  QString Errors() {
    err += recorder->readAllStandardError();
    return QString::fromUtf8(err);
  }
  // Frame i carries i in channel 0 and 8000 + i / 4 as its Battery value.
  static QByteArray Frame(int i) {
    const testing::Bytes bytes = testing::PairedFends(
        {testing::TelemetryFrame(std::to_string(i) + " " + std::to_string(8000 + i / 4.0).substr(0, 7) + " -120 21.5 19 1 3")});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
  void Send(int from, int to) {
    for (int i = from; i <= to; ++i) peer->write(Frame(i));
    peer->flush();
  }
  // The recorder's lines so far: "<time stamp>  <capture path>  <count>".
  QList<QByteArray> Lines() {
    out += recorder->readAllStandardOutput();
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();
    return lines;
  }
  bool WaitForLines(int n) {
    return testing::WaitFor([&] { return Lines().size() >= n; }, 20000);
  }
  static QByteArray StampOf(const QByteArray& line) { return line.left(27); }
  static QByteArray PathOf(const QByteArray& line) { return line.mid(29, line.lastIndexOf("  ") - 29); }

  QTemporaryDir dir;
  QTcpServer kiss;
  QTcpSocket* peer = nullptr;
  std::unique_ptr<QProcess> recorder;
  QByteArray out;
  QByteArray err;
  quint16 port = 0;
};

TEST_F(StatusPageTest, MetricsPageAndJsonShowTheLastFrame) {
  ASSERT_TRUE(StartWithStatus()) << Errors().toStdString();
  constexpr int kFrames = 7;
  Send(1, kFrames);
  ASSERT_TRUE(WaitForLines(kFrames));
  const QByteArray stamp = StampOf(Lines().back());  // "YYYY-MM-DD HH:MM:SS.mmm UTC"

  const Answer metrics = Get(port, "/metrics");
  ASSERT_EQ(metrics.status, 200) << metrics.headers.toStdString();
  EXPECT_TRUE(metrics.headers.contains("content-type: text/plain; version=0.0.4")) << metrics.headers.toStdString();
  for (const QByteArray& line :
       {QByteArray("\nqz7rv_frames_captured_total 7\n"), QByteArray("\nqz7rv_capture_failures_total 0\n"),
        "\nqz7rv_kiss_connected{server=\"127.0.0.1:" + QByteArray::number(kiss.serverPort()) + "\"} 1\n",
        QByteArray("\nqz7rv_telemetry{channel=\"1\",name=\"Battery\",unit=\"mV\"} 8001.75\n"),
        QByteArray("\nqz7rv_telemetry{channel=\"0\",name=\"Mode\",unit=\"\"} 7\n")}) {
    EXPECT_TRUE(metrics.body.contains(line)) << line.toStdString() << "\nin\n" << metrics.body.toStdString();
  }
  // The stamp in seconds, to the millisecond.
  const QDateTime when = QDateTime::fromString(QString::fromLatin1(stamp.left(23)), "yyyy-MM-dd HH:mm:ss.zzz");
  const qint64 ms = QDateTime(when.date(), when.time(), QTimeZone::utc()).toMSecsSinceEpoch();
  const int at = metrics.body.indexOf("\nqz7rv_last_frame_timestamp_seconds ");
  ASSERT_GE(at, 0);
  EXPECT_EQ(std::llround(metrics.body.mid(at + 36, metrics.body.indexOf('\n', at + 1) - at - 36).toDouble() * 1000), ms);

  std::string skip;
  const QString promtool = Tool("promtool", "prometheus", skip);
  if (!promtool.isEmpty()) {
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    check.write(metrics.body);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString() << check.readAllStandardError().toStdString();
  }

  const Answer page = Get(port, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(page.headers.contains("content-type: text/html; charset=utf-8"));
  EXPECT_TRUE(page.body.contains(">" + stamp + "<")) << page.body.toStdString();
  EXPECT_TRUE(page.body.contains("id=\"channel-1\">8001.75</td>")) << page.body.toStdString();
  EXPECT_TRUE(page.body.contains("7 since start, 7 today")) << page.body.toStdString();
  // The chart holds the frames of today's capture file.
  EXPECT_TRUE(page.body.contains("<path class=\"line\"")) << page.body.toStdString();
  EXPECT_EQ(Get(port, "/?channel=4").status, 200);

  const Answer json = Get(port, "/status.json");
  ASSERT_EQ(json.status, 200);
  const QJsonObject root = QJsonDocument::fromJson(json.body).object();
  EXPECT_EQ(root["lastFrame"]["timeStamp"].toString().toLatin1(), stamp);
  EXPECT_EQ(root["lastFrame"]["channels"][1]["value"].toDouble(), 8001.75);
  EXPECT_EQ(root["capture"]["framesCaptured"].toInteger(), kFrames);
  EXPECT_EQ(root["capture"]["file"].toString().toUtf8(), PathOf(Lines().back()));
  if (!skip.empty()) GTEST_SKIP() << skip;
}

// A telemetry server that fails every frame: its backlog grows with the
// frames captured, its last error shows, and its password never does.
TEST_F(StatusPageTest, ServersShowBacklogAndLastErrorButNoPassword) {
  testing::HttpResponder sids;
  ASSERT_TRUE(sids.Listen());
  sids.answer = [](const testing::HttpResponder::Request&) { return testing::HttpResponder::Answer{503, "busy"}; };
  QDir().mkpath(dir.filePath("config/qz7rv-decoder"));
  QFile conf(dir.filePath("config/qz7rv-decoder/conf.ini"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write("SIDS_URL=http://op:secret@127.0.0.1:" + QByteArray::number(sids.port()) +
             "/api/telemetry/?key=k\nNORAD_ID=99999\nCALLSIGN=DL1ABC\nLATITUDE=48.1\nLONGITUDE=11.5\n");
  conf.close();
  ASSERT_TRUE(StartWithStatus()) << Errors().toStdString();
  Send(1, 4);
  ASSERT_TRUE(WaitForLines(4));
  ASSERT_TRUE(testing::WaitFor([&] { return !sids.requests.empty(); }, 20000));
  const QByteArray server = "http://127.0.0.1:" + QByteArray::number(sids.port()) + "/api/telemetry/";
  Answer metrics, page, json;
  // The capture files are read on the event loop a moment after each frame,
  // and the server's answer comes when it comes.
  EXPECT_TRUE(testing::WaitFor(
      [&] {
        metrics = Get(port, "/metrics");
        page = Get(port, "/");
        return metrics.body.contains("qz7rv_sids_backlog_frames{server=\"" + server + "\"} 4\n") &&
               page.body.contains("answer 503: busy");
      },
      10000))
      << metrics.body.toStdString() << page.body.toStdString();
  EXPECT_TRUE(metrics.body.contains("qz7rv_sids_submitted_total{server=\"" + server + "\"} 0\n"));
  json = Get(port, "/status.json");
  for (const Answer* a : std::initializer_list<const Answer*>{&metrics, &page, &json}) {
    EXPECT_FALSE(a->body.contains("secret")) << a->body.toStdString();
    EXPECT_FALSE(a->body.contains("key=k")) << a->body.toStdString();
  }
  EXPECT_EQ(QJsonDocument::fromJson(json.body).object()["servers"][0]["backlog"].toInteger(), 4);
}

// Requests no browser sends are answered with an error or cut off, and the
// frames sent all the while are every one captured with its stamp.
TEST_F(StatusPageTest, HostileRequestsEndWhileEveryFrameIsCaptured) {
  ASSERT_TRUE(StartWithStatus()) << Errors().toStdString();
  int sent = 0;
  QTimer sender;
  QObject::connect(&sender, &QTimer::timeout, [&] {
    ++sent;
    Send(sent, sent);
  });
  sender.start(10);

  const struct {
    QByteArray request;
    int status;
  } errors[] = {
      {"GET /../ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 404},
      {"GET /../etc/passwd HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 404},
      {"GET /%00 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 404},
      {"GET /metrics%00 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 404},
      {"GET /status.json/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 404},
      {"GET /?channel=13 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 405},
      {"DELETE /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 405},
      {"HEAD / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 405},
  };
  for (const auto& e : errors) {
    const Answer answer = Fetch(port, e.request);
    EXPECT_EQ(answer.status, e.status) << e.request.toStdString() << answer.headers.toStdString();
    EXPECT_FALSE(answer.body.contains("root:")) << e.request.toStdString();
  }
  {
    QByteArray many = "GET / HTTP/1.1\r\nHost: a\r\n";
    for (int i = 0; i < 100; ++i) many += "X-" + QByteArray::number(i) + ": 1\r\n";
    const Answer answer = Fetch(port, many + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.status, 431);
  }
  // A request line of 1 MiB: cut off, not answered with the page.
  {
    const Answer answer = Fetch(port, "GET /" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(answer.status == 0 || answer.status >= 400) << answer.status;
  }
  // 200 connections that say nothing: the recorder holds at most its bound
  // of them, closes those beyond it at once and the rest once they have been
  // idle long enough. (Of a burst like this the system itself may drop some
  // before the program sees them: those hold nothing in the recorder.)
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QHostAddress::LocalHost, port);
  }
  // Once the burst is over it holds its bound at most (in the burst itself
  // a few more may stand open for the moment it takes to close them), and
  // none once they have been idle long enough.
  int most = 0;
  const auto held = [&] {
    const int n = HeldConnections(recorder->processId(), port);
    most = std::max(most, n);
    return n;
  };
  testing::WaitFor([&] { return held() < 0; }, 3000);
  const int settled = held();
  EXPECT_GT(settled, 0);
  EXPECT_LE(settled, 32);
  EXPECT_LT(most, 50);
  EXPECT_TRUE(testing::WaitFor([&] { return held() == 0; }, 40000)) << held();
  idle.clear();
  // The page is there again for whoever asks properly.
  EXPECT_EQ(Get(port, "/").status, 200);
  sender.stop();

  ASSERT_TRUE(WaitForLines(sent)) << Lines().size() << " of " << sent;
  const QList<QByteArray> lines = Lines();
  ASSERT_EQ(lines.size(), sent);
  // Every frame in its capture file, in order, with the stamp it was reported with.
  Session s;
  std::set<QByteArray> files;
  for (const QByteArray& line : lines) files.insert(PathOf(line));
  for (const QByteArray& file : files) ASSERT_TRUE(DecodeKissFile(s, file.toStdString()).ok());
  ASSERT_EQ(s.FrameCount(), sent);
  for (int i = 1; i <= sent; ++i) {
    EXPECT_EQ(s.Store().record(i).Values[0], i);
    EXPECT_EQ(QByteArray::fromStdString(s.Store().record(i).TimeStamp), StampOf(lines[i - 1]));
  }
}

TEST_F(StatusPageTest, WithoutStatusNothingListens) {
  ASSERT_TRUE(StartRecorder({}));
  Send(1, 2);
  ASSERT_TRUE(WaitForLines(2));
  EXPECT_EQ(ListeningSockets(recorder->processId()), 0);
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  // With it, the one socket.
  ASSERT_TRUE(StartWithStatus());
  EXPECT_EQ(ListeningSockets(recorder->processId()), 1);
}

// The page as a browser shows it, light and dark; the pictures are kept in
// the build tree to be looked at.
TEST_F(StatusPageTest, BrowserShowsTheLastFrame) {
  std::string skip;
  const QString chromium = Tool("chromium", "chromium", skip);
  if (chromium.isEmpty()) GTEST_SKIP() << skip;
  // A day of passes in the capture files already: the chart has them.
  {
    CaptureFile earlier(QFile::encodeName(dir.filePath("data/qz7rv-decoder")).toStdString());
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int pass = 0; pass < 14; ++pass) {
      for (int i = 0; i < 12; ++i) {
        const std::int64_t ms = now - (23 - pass * 1.6) * 3600000.0 + i * 30000;
        const double battery = 7900 + 150 * std::sin(pass * 0.7) + i * 4;
        ASSERT_TRUE(earlier.Append(testing::TelemetryFrame("1 " + std::to_string(battery)), ms)) << earlier.Error();
      }
    }
  }
  ASSERT_TRUE(StartWithStatus()) << Errors().toStdString();
  Send(1, 30);
  ASSERT_TRUE(WaitForLines(30));
  const QByteArray stamp = StampOf(Lines().back());
  const QString url = "http://127.0.0.1:" + QString::number(port) + "/";
  const auto browse = [&](const QStringList& what) {
    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium, QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                        "--disable-background-networking", "--disable-component-update",
                                        "--disable-sync", "--user-data-dir=" + profile.path()} +
                                what + QStringList{url});
    EXPECT_TRUE(browser.waitForFinished(90000));
    return browser.readAllStandardOutput();
  };
  const QByteArray dom = browse({"--dump-dom"});
  EXPECT_TRUE(dom.contains(stamp)) << dom.toStdString();
  EXPECT_TRUE(dom.contains("id=\"channel-1\">8007.5</td>")) << dom.toStdString();
  const QString pictures = QStringLiteral(QZ7RV_SCREENSHOT_DIR);
  QDir().mkpath(pictures);
  for (const auto& [name, scheme] : {std::pair{"light", "1"}, std::pair{"dark", "0"}}) {
    const QString png = pictures + "/status-page-" + name + ".png";
    QFile::remove(png);
    QStringList flags{"--screenshot=" + png, "--window-size=480,1500", "--hide-scrollbars",
                      QStringLiteral("--blink-settings=preferredColorScheme=") + scheme};
    if (QString(name) == "dark") flags << "--force-dark-mode";
    browse(flags);
    EXPECT_TRUE(QFileInfo(png).size() > 0) << png.toStdString();
  }
}

}  // namespace
}  // namespace qz7rv
