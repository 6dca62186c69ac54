// What the recorder tells its operator on standard error, with its live
// reception retrying quickly against a KISS server of the test's own.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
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
  WaitFor([] { return false; }, 200);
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

}  // namespace
}  // namespace qz7rv
