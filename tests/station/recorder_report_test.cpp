// What the recorder tells its operator on standard error, with its live
// reception retrying quickly against a KISS server of the test's own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "station/recorder_report.h"
#include "support/kiss_fixture.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::WaitFor;

std::vector<std::string> LinesOf(const std::ostringstream& err) {
  std::vector<std::string> lines;
  std::istringstream in(err.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A port that nothing listens on: one that was free a moment ago.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class RecorderReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    client.SetRemoteHost("127.0.0.1");
    client.SetRemotePort(port);
    live.SetCaptureEnabled(false);
    live.SetReconnectDelay(std::chrono::milliseconds(10));
    QObject::connect(&live, &LiveReception::connectionLost, [this] { ++attempts; });
  }
  // Retries until `n` attempts have failed, then lets the server come.
  QTcpSocket* OutageOf(int n) {
    if (!live.Start()) return nullptr;
    if (!WaitFor([&] { return attempts >= n; }, 20000)) return nullptr;
    if (!server.listen(QHostAddress::LocalHost, port)) return nullptr;
    if (!WaitFor([&] { return server.hasPendingConnections(); }, 20000)) return nullptr;
    QTcpSocket* peer = server.nextPendingConnection();
    WaitFor([&] { return client.State() == kStateConnected && !LinesOf(err).empty() &&
                         LinesOf(err).back().find("connected") != std::string::npos; });
    return peer;
  }

  quint16 port = 0;
  QTcpServer server;
  TcpFrameClient client{UtcClock()};
  LiveReception live{client, nullptr};
  std::ostringstream err;
  int attempts = 0;
};

const QRegularExpression kTimeStamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ qz7rv: )");

TEST_F(RecorderReportTest, AnOutageOfTwentyRetriesIsSaidOnceAndItsEndWithTheConnection) {
  const UtcClock clock;
  RecorderReport report("qz7rv", err, [&clock] { return clock.UtcMilliseconds(); });
  report.Attach(live, "127.0.0.1:" + QString::number(port));
  QTcpSocket* peer = OutageOf(20);
  ASSERT_NE(peer, nullptr);
  const std::vector<std::string> lines = LinesOf(err);
  ASSERT_LE(lines.size(), 3u);
  ASSERT_EQ(lines.size(), 2u) << err.str();
  for (const std::string& line : lines) EXPECT_TRUE(kTimeStamped.match(QString::fromStdString(line)).hasMatch()) << line;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(lines[0].substr(28), address + ": Connection refused; trying again every 0 s");
  EXPECT_TRUE(lines[1].substr(28).starts_with("connected to " + address + " (unreachable for ")) << lines[1];

  // A lost connection is the start of the next outage; its end is said again.
  peer->abort();
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  ASSERT_TRUE(WaitFor([&] { return LinesOf(err).size() == 4; })) << err.str();
  EXPECT_EQ(LinesOf(err)[2].substr(28), address + ": The remote host closed the connection; trying again every 0 s");
  // A short outage is said in seconds, whatever the load of the machine made it.
  EXPECT_TRUE(LinesOf(err)[3].substr(28).starts_with("connected to " + address + " (unreachable for ")) << LinesOf(err)[3];
  EXPECT_TRUE(LinesOf(err)[3].ends_with(" s)")) << LinesOf(err)[3];
}

TEST_F(RecorderReportTest, ALongOutageIsSaidOnceAnHourWithItsLength) {
  // Each reading of this clock is ten minutes after the one before.
  std::int64_t now = 1797136291250;
  const auto clock = [&now] { return now += 600000; };
  RecorderReport report("qz7rv", err, clock, clock);
  report.Attach(live, "relay:8001");
  ASSERT_NE(OutageOf(20), nullptr);
  std::vector<std::string> said;
  for (const std::string& line : LinesOf(err)) said.push_back(line.substr(28));
  ASSERT_GE(said.size(), 4u) << err.str();
  EXPECT_EQ(said[0], "relay:8001: Connection refused; trying again every 0 s");
  EXPECT_EQ(said[1], "relay:8001 still unreachable after 1 h (Connection refused)");
  EXPECT_EQ(said[2], "relay:8001 still unreachable after 2 h (Connection refused)");
  EXPECT_TRUE(said.back().starts_with("connected to relay:8001 (unreachable for ")) << said.back();
  // Hourly: about one line for every six attempts.
  EXPECT_LE(said.size(), static_cast<std::size_t>(attempts / 3 + 2));
}

TEST_F(RecorderReportTest, SatelliteFramesThatAreNoTelemetryAreSaidAtMostOnceAMinute) {
  const UtcClock clock;
  RecorderReport report("qz7rv", err, [&clock] { return clock.UtcMilliseconds(); });
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  client.SetRemotePort(server.serverPort());
  report.Attach(live, "127.0.0.1:" + QString::number(server.serverPort()));
  ASSERT_TRUE(live.Start());
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  // A TNC that adds a byte to every frame: 88 bytes, and one of 86; another station's short frame is no news.
  std::vector<testing::Bytes> frames;
  for (int i = 0; i < 30; ++i) {
    testing::Bytes f = testing::TelemetryFrame(std::to_string(i));
    f.push_back('\r');
    frames.push_back(f);
  }
  testing::Bytes shorter = testing::TelemetryFrame("x");
  shorter.pop_back();
  frames.push_back(shorter);
  testing::Bytes foreign = testing::TelemetryFrame("y", "DL1ABC");
  foreign.push_back('\r');
  frames.push_back(foreign);
  const testing::Bytes bytes = testing::PairedFends(frames);
  peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  ASSERT_TRUE(WaitFor([&] { return client.Counts().droppedLength == 32; }));
  // A telemetry frame after them: once it is taken, every line about the
  // frames before it has been written.
  int taken = 0;
  QObject::connect(&client, &TcpFrameClient::frameAccepted, [&](const QByteArray&, qint64) { ++taken; });
  const testing::Bytes marker = testing::PairedFends({testing::TelemetryFrame("1")});
  peer->write(reinterpret_cast<const char*>(marker.data()), static_cast<qint64>(marker.size()));
  ASSERT_TRUE(WaitFor([&] { return taken == 1; }));
  std::vector<std::string> lines = LinesOf(err);
  ASSERT_EQ(lines.size(), 2u) << err.str();
  EXPECT_TRUE(lines[0].substr(28).starts_with("connected to ")) << lines[0];
  EXPECT_EQ(lines[1].substr(28), "1 frame from QZ7RV passed over: 88 bytes, not a telemetry frame (87 bytes)");
  // The rest of the minute's frames are counted into one line.
  report.Flush();
  lines = LinesOf(err);
  ASSERT_EQ(lines.size(), 3u) << err.str();
  EXPECT_EQ(lines[2].substr(28), "30 frames from QZ7RV passed over: 86, 88 bytes, not a telemetry frame (87 bytes)");
  for (const std::string& line : lines) EXPECT_TRUE(kTimeStamped.match(QString::fromStdString(line)).hasMatch()) << line;
}

TEST_F(RecorderReportTest, AServerThatDropsEveryConnectionIsSummarisedUntilAConnectionLasts) {
  const UtcClock clock;
  RecorderReport report("qz7rv", err, [&clock] { return clock.UtcMilliseconds(); });
  report.SetFlappingInterval(std::chrono::milliseconds(1000));
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  const std::string address = "127.0.0.1:" + std::to_string(port);
  report.Attach(live, QString::fromStdString(address));
  // Like a tunnel whose far end is down: each connection accepted and closed at once.
  bool dropping = true;
  QTcpSocket* kept = nullptr;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* peer = server.nextPendingConnection()) {
      if (dropping) {
        peer->abort();
        peer->deleteLater();
      } else {
        kept = peer;
      }
    }
  });
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(live.Start());
  ASSERT_TRUE(WaitFor([&] { return attempts >= 100 && std::chrono::steady_clock::now() - began > std::chrono::milliseconds(2500); }, 30000));
  dropping = false;
  ASSERT_TRUE(WaitFor([&] { return !LinesOf(err).empty() && LinesOf(err).back().find(" now") != std::string::npos; }, 20000))
      << err.str();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  ASSERT_NE(kept, nullptr);
  std::vector<std::string> said;
  for (const std::string& line : LinesOf(err)) said.push_back(line.substr(28));
  // The first drop is said as any other; from the second on, a line a second (the test's minute).
  ASSERT_GE(said.size(), 4u) << err.str();
  EXPECT_EQ(said[0], "connected to " + address);
  EXPECT_TRUE(said[1].starts_with(address + ": ")) << said[1];
  EXPECT_EQ(said[2], "connected to " + address + " (unreachable for 0 s)");
  EXPECT_TRUE(said[3].ends_with(" after connecting; connections dropped at once are counted and said once a minute")) << said[3];
  EXPECT_LE(said.size(), static_cast<std::size_t>(5 + seconds)) << err.str();
  for (std::size_t i = 4; i + 1 < said.size(); ++i) {
    EXPECT_TRUE(QString::fromStdString(said[i]).contains(QRegularExpression(R"(: \d+ connections? dropped at once in the last \d+ s \()"))) << said[i];
  }
  // Settled: the count of the whole spell, which is every connection since the second.
  const QRegularExpressionMatch settled =
      QRegularExpression(R"(^connected to \S+ for 1 s now \(unreachable for \d+ s\); (\d+) connections dropped at once in \d+ s$)")
          .match(QString::fromStdString(said.back()));
  ASSERT_TRUE(settled.hasMatch()) << said.back();
  EXPECT_EQ(settled.captured(1).toInt(), attempts - 1);
}

TEST_F(RecorderReportTest, AnOutageThatBeganBeforeARestartIsSaidWithItsWholeLength) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  const std::string directory = QFile::encodeName(state.path()).toStdString() + "/qz7rv-decoder";
  const std::string kept = directory + "/" + KissOutageFileName("relay:8001");
  // Minutes between the readings of this clock.
  std::int64_t now = 1797136291250;
  const auto tick = [&now] { return now += 60000; };
  {
    // An outage, and the recorder stopped in it.
    RecorderReport before("qz7rv", err, tick, tick);
    before.Attach(live, "relay:8001");
    before.KeepOutageIn(directory);
    ASSERT_TRUE(live.Start());
    ASSERT_TRUE(WaitFor([&] { return attempts >= 2; }));
    live.Stop();
  }
  struct stat info{};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  err.str("");
  attempts = 0;
  RecorderReport after("qz7rv", err, tick, tick);
  after.Attach(live, "relay:8001");
  after.KeepOutageIn(directory);
  ASSERT_NE(OutageOf(3), nullptr);
  std::vector<std::string> said;
  for (const std::string& line : LinesOf(err)) said.push_back(line.substr(28));
  ASSERT_EQ(said.size(), 2u) << err.str();
  EXPECT_TRUE(said[0].starts_with("relay:8001: Connection refused; trying again every 0 s (unreachable since 2026-")) << said[0];
  EXPECT_TRUE(said[0].ends_with("Z, before this start)")) << said[0];
  // The end's length counts from the begin before the restart (a minute a reading).
  EXPECT_TRUE(QString::fromStdString(said[1]).contains(QRegularExpression(R"(^connected to relay:8001 \(unreachable for \d+ min\)$)"))) << said[1];
  EXPECT_GE(QString::fromStdString(said[1]).section(' ', 5, 5).toInt(), 5) << said[1];
  EXPECT_NE(::stat(kept.c_str(), &info), 0);
}

}  // namespace
}  // namespace qz7rv
