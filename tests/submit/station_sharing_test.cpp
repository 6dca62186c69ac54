// Live reception shares what it captures: against a KISS server and an HTTP
// server of the test's own, both on loopback.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "submit/station_sharing.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::HttpResponder;
using testing::WaitFor;

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

ConfigSettings Settings(const std::string& extra) {
  return ParseConfig("NORAD_ID=99901\nCALLSIGN=DL1ABC\nLATITUDE=48.1\nLONGITUDE=11.6\n" + extra);
}

class StationSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(http.Listen());
    client.SetRemoteHost("127.0.0.1");
    client.SetRemotePort(kiss.serverPort());
    live.SetCaptureDirectory(Native(dir.filePath("captures")));
  }
  // Starts reception and sharing, and takes the KISS server's side.
  QTcpSocket* Start(StationSharing& sharing) {
    sharing.SetStateDirectory(Native(dir.filePath("state")));
    sharing.SetDelays(2000ms, 20ms, 100ms);
    sharing.Attach(live);
    QObject::connect(&sharing, &StationSharing::report, [this](const QString& line) { reports << line; });
    if (!live.Start()) return nullptr;
    sharing.Start();
    if (!WaitFor([&] { return kiss.hasPendingConnections(); })) return nullptr;
    return kiss.nextPendingConnection();
  }
  static void Send(QTcpSocket* peer, const std::vector<std::string>& texts) {
    std::vector<Bytes> frames;
    for (const std::string& t : texts) frames.push_back(testing::TelemetryFrame(t));
    const Bytes bytes = testing::PairedFends(frames);
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  QTemporaryDir dir;
  QTcpServer kiss;
  HttpResponder http;
  TcpFrameClient client{UtcClock()};
  LiveReception live{client, nullptr};
  QStringList reports;
};

TEST_F(StationSharingTest, EveryFrameCapturedGoesToEveryServerOnceWithItsCaptureStamp) {
  HttpResponder second;
  ASSERT_TRUE(second.Listen());
  // The second server is slow to come: its frames wait in the capture files.
  int secondFailures = 5;
  second.answer = [&](const HttpResponder::Request&) {
    return secondFailures-- > 0 ? HttpResponder::Answer{503, "maintenance"} : HttpResponder::Answer{};
  };
  std::vector<std::pair<QString, qint64>> captured;
  QObject::connect(&live, &LiveReception::frameCaptured,
                   [&](const QString& stamp, const QString&, qint64 count) { captured.emplace_back(stamp, count); });
  StationSharing sharing(SharingFromConfig(Settings("SIDS_URL=" + http.Url().toStdString() + "  " +
                                                    second.Url("http", "/Team/SiDS").toStdString() + "\n")));
  ASSERT_TRUE(sharing.enabled());
  QTcpSocket* peer = Start(sharing);
  ASSERT_NE(peer, nullptr);
  Send(peer, {"1 3601", "2 3602", "3 3603"});
  ASSERT_TRUE(WaitFor([&] { return http.requests.size() == 3; }));
  Send(peer, {"4 3604", "5 3605"});
  // Counted once the answers are in.
  ASSERT_TRUE(WaitFor([&] { return sharing.DeliveredInThisConnection() == 10; }, 10000))
      << http.requests.size() << " " << second.requests.size();
  EXPECT_EQ(http.requests.size(), 5u);
  EXPECT_EQ(second.requests.size(), 10u);
  ASSERT_EQ(captured.size(), 5u);
  // Frames handed out together go over several connections at once and may
  // reach the server in either order: each server's requests by frame.
  const auto byFrame = [](const std::vector<HttpResponder::Request>& requests, std::size_t from) {
    std::map<char, HttpResponder::Request> frames;
    for (std::size_t i = from; i < requests.size(); ++i) {
      // The text's first number, in hex after the 17 bytes before it.
      const char first = QByteArray::fromHex(requests[i].Field("frame").toLatin1()).at(17);
      EXPECT_TRUE(frames.emplace(first, requests[i]).second) << "frame " << first << " twice";
    }
    return frames;
  };
  const std::map<char, HttpResponder::Request> toFirst = byFrame(http.requests, 0);
  const std::map<char, HttpResponder::Request> toSecond = byFrame(second.requests, 5);
  ASSERT_EQ(toFirst.size(), 5u);
  ASSERT_EQ(toSecond.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const char first = static_cast<char>('1' + i);
    ASSERT_EQ(toFirst.count(first), 1u) << i;
    ASSERT_EQ(toSecond.count(first), 1u) << i;
    // "YYYY-MM-DD HH:MM:SS.mmm UTC" as the capture has it, in ISO 8601.
    QString iso = captured[i].first.left(23) + 'Z';
    iso[10] = 'T';
    EXPECT_EQ(toFirst.at(first).Field("timestamp"), iso);
    EXPECT_EQ(toSecond.at(first).body, toFirst.at(first).body);
    EXPECT_EQ(toSecond.at(first).path, "/Team/SiDS");
  }
  EXPECT_EQ(sharing.DeliveredInThisConnection(), 10);
  EXPECT_EQ(sharing.SubmittedLines(),
            QStringList({"submitted to " + http.Url() + ": 5", "submitted to " + second.Url("http", "/Team/SiDS") + ": 5"}));
  // One line when the second server's trouble began, one when it ended.
  ASSERT_EQ(reports.size(), 2) << reports.join('\n').toStdString();
  EXPECT_TRUE(reports[0].contains("answer 503: maintenance")) << reports[0].toStdString();
  // A cursor for each server.
  EXPECT_EQ(QDir(dir.filePath("state")).entryList({"sids-*.cursor"}, QDir::Files).size(), 2);
}

// The window and a recorder capturing at one place share one cursor per
// server: one of them submits, the other takes over when it ends, and no
// frame goes twice.
TEST_F(StationSharingTest, OneProgramSubmitsToAServerAtATime) {
  const std::string config = "SIDS_URL=" + http.Url().toStdString() + "\n";
  auto first = std::make_unique<StationSharing>(SharingFromConfig(Settings(config)));
  QTcpSocket* peer = Start(*first);
  ASSERT_NE(peer, nullptr);
  StationSharing second(SharingFromConfig(Settings(config)));
  QStringList secondReports;
  QObject::connect(&second, &StationSharing::report, [&](const QString& line) { secondReports << line; });
  second.SetStateDirectory(Native(dir.filePath("state")));
  second.SetDelays(2000ms, 20ms, 100ms);
  second.Attach(live);
  second.Start();
  Send(peer, {"1 3601", "2 3602", "3 3603"});
  ASSERT_TRUE(WaitFor([&] { return first->DeliveredInThisConnection() == 3; }));
  // Both are told of the next frame alike: once the first has delivered it,
  // the second has had its turn at it as well.
  Send(peer, {"4 3604"});
  ASSERT_TRUE(WaitFor([&] { return first->DeliveredInThisConnection() == 4; }));
  EXPECT_EQ(http.requests.size(), 4u);
  EXPECT_EQ(second.DeliveredInThisConnection(), 0);
  ASSERT_EQ(secondReports.size(), 1) << secondReports.join('\n').toStdString();
  EXPECT_EQ(secondReports[0], http.Url() + " from " + dir.filePath("captures") + ": already being submitted to by process " +
                                  QString::number(::getpid()) + "; this program takes over when it ends");

  first.reset();
  Send(peer, {"5 3605", "6 3606"});
  ASSERT_TRUE(WaitFor([&] { return second.DeliveredInThisConnection() == 2; }));
  // The queue goes in order: a frame sent again would come before this one.
  Send(peer, {"7 3607"});
  ASSERT_TRUE(WaitFor([&] { return second.DeliveredInThisConnection() == 3; }));
  ASSERT_EQ(http.requests.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(QByteArray::fromHex(http.requests[i].Field("frame").toLatin1()).at(17), static_cast<char>('1' + i));
  }
  ASSERT_EQ(secondReports.size(), 2);
  EXPECT_EQ(secondReports[1], http.Url() + " from " + dir.filePath("captures") + ": this program submits now");
}

TEST_F(StationSharingTest, NothingIsSentWithoutSidsUrlOrWithSubmitNo) {
  for (const std::string& extra : {std::string(), "SIDS_URL=" + http.Url().toStdString() + "\nSUBMIT=NO\n"}) {
    const SharingSetup setup = SharingFromConfig(Settings(extra));
    EXPECT_TRUE(setup.servers.empty()) << extra;
    EXPECT_TRUE(setup.problems.empty()) << extra;
  }
  StationSharing sharing(SharingFromConfig(Settings("")));
  // A witness configured with a server of its own follows the same
  // reception: once it has delivered both frames, the sharing without a
  // server has had every chance to send them.
  HttpResponder witnessServer;
  ASSERT_TRUE(witnessServer.Listen());
  StationSharing witness(SharingFromConfig(Settings("SIDS_URL=" + witnessServer.Url().toStdString() + "\n")));
  witness.SetStateDirectory(Native(dir.filePath("witness-state")));
  witness.SetDelays(2000ms, 20ms, 100ms);
  witness.Attach(live);
  QTcpSocket* peer = Start(sharing);
  ASSERT_NE(peer, nullptr);
  witness.Start();
  Send(peer, {"1 3601", "2 3602"});
  ASSERT_TRUE(WaitFor([&] { return witness.DeliveredInThisConnection() == 2; }));
  EXPECT_EQ(live.framesCaptured(), 2);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_FALSE(QDir(dir.filePath("state")).exists());
  EXPECT_TRUE(reports.isEmpty());
}

TEST_F(StationSharingTest, CaptureOffIsSaidOnceAndNothingIsSent) {
  live.SetCaptureEnabled(false);
  StationSharing sharing(SharingFromConfig(Settings("SIDS_URL=" + http.Url().toStdString() + "\n")));
  QTcpSocket* peer = Start(sharing);
  ASSERT_NE(peer, nullptr);
  int taken = 0;
  QObject::connect(&client, &TcpFrameClient::frameAccepted, [&](const QByteArray&, qint64) { ++taken; });
  Send(peer, {"1 3601"});
  // The frame is taken; with no capture there is nothing to submit.
  ASSERT_TRUE(WaitFor([&] { return taken == 1; }));
  EXPECT_EQ(live.framesCaptured(), 0);
  EXPECT_FALSE(QDir(dir.filePath("captures")).exists());
  live.Stop();
  ASSERT_TRUE(live.Start());
  sharing.Start();
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(reports, QStringList{"capture is off (CAPTURE=NO): nothing is submitted"});
}

TEST(SharingSetupTest, WhatTheServersNeedIsNamed) {
  const struct {
    const char* text;
    int servers;
    std::vector<std::string> problems;
  } cases[] = {
      {"SIDS_URL=https://db.satnogs.org/api/telemetry/\nNORAD_ID=99901\nCALLSIGN=DL1ABC\nLATITUDE=1\nLONGITUDE=2\n", 1, {}},
      {"SIDS_URL=http://a/ http://b/\nNORAD_ID=99901\nCALLSIGN=DL1ABC\nLATITUDE=1\nLONGITUDE=2\n", 2, {}},
      {"SIDS_URL=http://a/\nNORAD_ID=99901\n", 0, {"conf.ini: SIDS_URL needs CALLSIGN, LATITUDE, LONGITUDE: nothing is submitted"}},
      {"SIDS_URL=http://a/\nNORAD_ID=X\nCALLSIGN=DL1ABC\nLATITUDE=1\nLONGITUDE=2\n", 0,
       {"conf.ini: SIDS_URL needs NORAD_ID: nothing is submitted"}},
      {"SIDS_URL=ftp://a/ db.satnogs.org http://ok/\nNORAD_ID=1\nCALLSIGN=C\nLATITUDE=1\nLONGITUDE=2\n", 1,
       {"conf.ini: SIDS_URL ftp://a/ is not an http or https address",
        "conf.ini: SIDS_URL db.satnogs.org is not an http or https address"}},
  };
  for (const auto& c : cases) {
    const SharingSetup setup = SharingFromConfig(ParseConfig(c.text));
    EXPECT_EQ(static_cast<int>(setup.servers.size()), c.servers) << c.text;
    EXPECT_EQ(setup.problems, c.problems) << c.text;
  }
  // --submit is asked for by name: SUBMIT=NO is for live reception.
  const ConfigSettings off = ParseConfig("SIDS_URL=http://a/\nSUBMIT=NO\nNORAD_ID=1\nCALLSIGN=C\nLATITUDE=1\nLONGITUDE=2\n");
  EXPECT_TRUE(SharingFromConfig(off).servers.empty());
  EXPECT_EQ(SharingFromConfig(off, false).servers.size(), 1u);
}

}  // namespace
}  // namespace qz7rv
