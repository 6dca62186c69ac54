// The "TCP client" switch of the main window against a local KISS server.

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_handover.h"
#include "decoders/kiss_file.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "submit/station_sharing.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/recorder_environment.h"
#include "support/session_test_seam.h"
#include "ui/lamp_shape.h"
#include "ui/telemetry_chart.h"
#include "window_fixture.h"

#include "support/wait_for.h"

namespace qz7rv {
namespace {

namespace fx = qz7rv::testing;

using qz7rv::testing::WaitFor;

// Telemetry text whose channel 1 holds `battery` (channel 5: 1, nominal).
fx::Bytes Frame(int battery, const std::string& source = "QZ7RV") {
  return fx::PairedFends(
      {fx::TelemetryFrame("1 " + std::to_string(battery) + " -120 21.5 -3.25 1 0 0.125 -0.5 0.75 12 -12 7", source)});
}

class TcpWindowTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  }

  void Configure(const std::string& host, std::uint16_t port) {
    ConfigSettings settings;
    settings.TcpServer = host;
    settings.TcpPort = port;
    window->ApplyConfig(settings);
  }

  // The test's KISS server and one sharing server, with the submission
  // state kept in the test's folder.
  void ConfigureSharing(const QString& sidsUrl) {
    ConfigSettings settings;
    settings.TcpServer = "127.0.0.1";
    settings.TcpPort = server.serverPort();
    settings.SidsUrls = {sidsUrl.toStdString()};
    settings.NoradId = "99901";
    settings.Callsign = "DL1ABC";
    settings.Latitude = 48.1;
    settings.Longitude = 11.6;
    window->ApplyConfig(settings);
    window->stationSharing().SetStateDirectory(QFile::encodeName(dir.filePath("state")).toStdString());
  }

  // Checks the box and takes the server's side of the new connection.
  QTcpSocket* CheckAndAccept() {
    window->tcpBox()->click();
    if (!WaitFor([&] { return server.hasPendingConnections(); })) return nullptr;
    return server.nextPendingConnection();
  }

  static void Send(QTcpSocket* peer, const fx::Bytes& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer->flush();
  }

  // State label and lamp as the poll leaves them: waits for its next ticks.
  bool StateShows(const QString& text, const QColor& lamp) {
    return WaitFor([&] { return window->connectionStateLabel()->text() == text && window->connectionLamp()->fillColor() == lamp; }, 3000);
  }

  QTcpServer server;
};

const QColor kGrey(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

TEST_F(TcpWindowTest, StatePollRunsFromStartUp) {
  EXPECT_TRUE(window->statePollTimer()->isActive());
  EXPECT_EQ(window->statePollTimer()->interval(), 1000);
  EXPECT_TRUE(window->connectionStateLabel()->text().isEmpty());
  EXPECT_TRUE(StateShows("Closed", kGrey));
}

// The state label and the lamp follow the connection as it changes, not
// at the poll's next tick: with the poll an hour apart they still do.
TEST_F(TcpWindowTest, StateFollowsTheConnectionAtOnce) {
  window->statePollTimer()->setInterval(3600 * 1000);
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  EXPECT_TRUE(StateShows("Connected", kGreen));
  EXPECT_EQ(window->connectionLamp()->toolTip(), "Connection: Connected");
  peer->disconnectFromHost();
  EXPECT_TRUE(StateShows("Closed by server", kYellow));
  EXPECT_TRUE(window->statePollTimer()->isActive());
}

TEST_F(TcpWindowTest, FramesArrivingAreStoredAndShownAtOnce) {
  LoadNumbered(30);  // a file load before: its records are overwritten from 1 on
  window->RefreshAfterLoad();
  Configure("127.0.0.1", server.serverPort());

  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(session->FrameCount(), 0);
  EXPECT_TRUE(StateShows("Connected", kGreen));

  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  EXPECT_EQ(window->frameCounter()->text(), "#1 / 1");
  EXPECT_EQ(window->valueField(1)->text(), "3701");
  EXPECT_EQ(window->valueField(3)->text(), "21.5");
  EXPECT_EQ(window->valueField(5)->text(), "NOMINAL");
  EXPECT_EQ(window->frameScroller()->maximum(), 1);
  EXPECT_EQ(window->chart()->rowCount(), 1);
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC$)")
                  .match(window->timeLabel()->text())
                  .hasMatch())
      << window->timeLabel()->text().toStdString();

  // Two frames in one write, a foreign station's frame between them, and a
  // third frame cut over two writes.
  fx::Bytes burst = Frame(3702);
  fx::Append(burst, Frame(9999, "DL0ABC"));
  fx::Append(burst, Frame(3703));
  const fx::Bytes third = Frame(3704);
  fx::Append(burst, fx::Bytes(third.begin(), third.begin() + 40));
  Send(peer, burst);
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 3; }));
  Send(peer, fx::Bytes(third.begin() + 40, third.end()));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 4; }));
  EXPECT_EQ(window->frameScroller()->maximum(), 4);
  EXPECT_EQ(window->chart()->rowCount(), 4);
  EXPECT_EQ(window->chart()->rowValue(4), 1.0);  // channel 5, chosen by the load, still charted
  // The view followed the newest frame.
  EXPECT_EQ(window->frameScroller()->value(), 4);
  EXPECT_EQ(window->frameCounter()->text(), "#4 / 4");
  EXPECT_EQ(window->valueField(1)->text(), "3704");
  EXPECT_EQ(session->Store().record(3).Values[1], 3703.0);

  // Clearing the box closes at once and shows the state once more.
  window->tcpBox()->click();
  EXPECT_EQ(window->connectionStateLabel()->text(), "Closed");
  EXPECT_EQ(window->connectionLamp()->fillColor(), kGrey);
  EXPECT_FALSE(window->statePollTimer()->isActive());
  // The close has reached the server: nothing of the connection comes after it.
  EXPECT_TRUE(WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(session->FrameCount(), 4);

  // Checking again starts over from record 1; the server hanging up shows,
  // and a new attempt is announced.
  QTcpSocket* again = CheckAndAccept();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(session->FrameCount(), 0);
  EXPECT_TRUE(window->statePollTimer()->isActive());
  Send(again, Frame(3800));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  EXPECT_EQ(window->valueField(1)->text(), "3800");
  again->disconnectFromHost();
  // A short state in the label's own font; the status line says why and what comes next.
  EXPECT_TRUE(StateShows("Closed by server", kYellow));
  EXPECT_EQ(window->connectionStateLabel()->font(), window->font());
  EXPECT_EQ(window->status().toStdString(), "The remote host closed the connection; reconnecting to 127.0.0.1:" +
                                                std::to_string(server.serverPort()) + " in 5 s");
  EXPECT_TRUE(window->tcpBox()->isChecked());
  // Cleared, nothing reconnects: the line says so no more.
  window->tcpBox()->click();
  EXPECT_EQ(window->status(), "");
  EXPECT_FALSE(window->liveReception().reconnectTimer().isActive());
}

TEST_F(TcpWindowTest, TickingTheBoxEmptiesTheViewAndKeepsTheChosenChannel) {
  Load(30, [](int i) { return "1 " + std::to_string(3000 + i) + " -" + std::to_string(i) + " 21 1 1"; },
       [](int) { return std::string("2016-08-26 12:34:56.789 UTC"); });
  window->RefreshAfterLoad();
  window->frameScroller()->setValue(12);
  QTest::mouseClick(window->channelSelector(2), Qt::LeftButton, {}, QPoint(6, 8));
  ASSERT_EQ(window->chart()->rowCount(), 30);
  Configure("127.0.0.1", server.serverPort());

  window->tcpBox()->click();
  // At once, before any connection: the view of an empty store.
  for (int i = 0; i < kChannelCount; ++i) EXPECT_TRUE(window->valueField(i)->text().isEmpty()) << i;
  EXPECT_TRUE(window->timeLabel()->text().isEmpty());
  EXPECT_EQ(window->frameCounter()->text(), "#1 / 0");
  EXPECT_EQ(window->frameScroller()->value(), 1);
  EXPECT_EQ(window->chart()->rowCount(), 0);
  EXPECT_EQ(window->chart()->channel(), 2);
  EXPECT_EQ(window->chartFrame()->title(), "Current (mA)");
  EXPECT_TRUE(window->channelSelector(2)->isChecked());

  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  EXPECT_EQ(window->chart()->rowCount(), 1);
  EXPECT_EQ(window->chart()->rowValue(1), -120.0);  // channel 2 of the new frame
  EXPECT_EQ(window->valueField(1)->text(), "3701");
}

TEST_F(TcpWindowTest, TheChosenChannelStaysChartedAsFramesArrive) {
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  Send(peer, Frame(3700));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  // Nothing was chosen before: ADCS Mode, as after a load.
  EXPECT_TRUE(window->channelSelector(5)->isChecked());
  EXPECT_EQ(window->chart()->channel(), 5);

  QTest::mouseClick(window->channelSelector(1), Qt::LeftButton, {}, QPoint(6, 8));
  ASSERT_EQ(window->chartFrame()->title(), "Battery (mV)");
  for (int i = 1; i <= 3; ++i) {
    Send(peer, Frame(3700 + i));
    ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1 + i; }));
  }
  EXPECT_TRUE(window->channelSelector(1)->isChecked());
  EXPECT_FALSE(window->channelSelector(5)->isChecked());
  EXPECT_EQ(window->chartFrame()->title(), "Battery (mV)");
  EXPECT_EQ(window->valueField(1)->palette().color(QPalette::Base), QColor(255, 255, 192));
  EXPECT_EQ(window->valueField(5)->palette().color(QPalette::Base), QColor(Qt::white));
  ASSERT_EQ(window->chart()->rowCount(), 4);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(window->chart()->rowValue(r), 3699.0 + r) << r;
  EXPECT_TRUE(window->chart()->isBarChart());

  // As a line (the "B" switch redraws at once), the next frame is a new point of it.
  window->barsBox()->click();
  EXPECT_FALSE(window->chart()->isBarChart());
  Send(peer, Frame(3710));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 5; }));
  EXPECT_FALSE(window->chart()->isBarChart());
  ASSERT_EQ(window->chart()->rowCount(), 5);
  EXPECT_EQ(window->chart()->rowValue(5), 3710.0);
  EXPECT_EQ(window->chart()->rowValue(1), 3700.0);
}

TEST_F(TcpWindowTest, TheViewFollowsTheNewestFrameUnlessScrolledBack) {
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  for (int i = 1; i <= 3; ++i) {
    Send(peer, Frame(3700 + i));
    ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == i; }));
    EXPECT_EQ(window->frameScroller()->value(), i);
    EXPECT_EQ(window->valueField(1)->text(), QString::number(3700 + i));
    EXPECT_EQ(window->chart()->markedRow(), i);
  }

  // Scrolled back: the view stays, only the counter's total grows.
  window->frameScroller()->setValue(1);
  ASSERT_EQ(window->valueField(1)->text(), "3701");
  const QString stampOfFrameOne = window->timeLabel()->text();
  Send(peer, Frame(3704));
  Send(peer, Frame(3705));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 5; }));
  EXPECT_EQ(window->frameScroller()->value(), 1);
  EXPECT_EQ(window->frameScroller()->maximum(), 5);
  EXPECT_EQ(window->frameCounter()->text(), "#1 / 5");
  EXPECT_EQ(window->valueField(1)->text(), "3701");
  EXPECT_EQ(window->timeLabel()->text(), stampOfFrameOne);
  EXPECT_EQ(window->chart()->rowCount(), 5);
  EXPECT_EQ(window->chart()->markedRow(), 1);

  // Back on the newest frame, the view follows again.
  window->frameScroller()->setValue(5);
  Send(peer, Frame(3706));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 6; }));
  EXPECT_EQ(window->frameScroller()->value(), 6);
  EXPECT_EQ(window->frameCounter()->text(), "#6 / 6");
  EXPECT_EQ(window->valueField(1)->text(), "3706");
  EXPECT_EQ(window->chart()->markedRow(), 6);
}

TEST_F(TcpWindowTest, CaptureNamesTheExportsAndOutlivesTheFullStore) {
  session->SetCurrentInputPath(QFile::encodeName(dir.filePath("pass_2000.kss")).toStdString());
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  const QString capture = QString::fromStdString(window->liveReception().CapturePath());
  EXPECT_TRUE(capture.startsWith(dir.filePath("data/qz7rv-decoder/qz7rv-"))) << capture.toStdString();
  EXPECT_EQ(session->CurrentInputPath(), QFile::encodeName(capture).toStdString());

  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  window->writeCsvAction()->trigger();
  QString csv = capture;
  csv.replace(".kss", ".csv");
  EXPECT_EQ(window->status(), csv + " has been written");
  EXPECT_TRUE(QFile::exists(csv));
  EXPECT_FALSE(QFile::exists(dir.filePath("pass_2000.csv")));

  // The store full: the frames are still captured, and the status line says where.
  testing::StoreFramesUpTo(*session, kMaxFrames - 1);
  Send(peer, Frame(3702));
  Send(peer, Frame(3703));
  ASSERT_TRUE(WaitFor([&] { return window->liveReception().framesCaptured() == 3; }));
  EXPECT_EQ(session->FrameCount(), kMaxFrames);
  // It stays in the status line while it is true, after what commands say.
  const QString full = "frame store full (10000 frames); 1 frame only in the capture file " + capture;
  EXPECT_EQ(window->status(), csv + " has been written; " + full);
  window->writeTlmAction()->trigger();
  EXPECT_TRUE(window->status().endsWith("; " + full)) << window->status().toStdString();
  Send(peer, Frame(3704));
  ASSERT_TRUE(WaitFor([&] { return window->liveReception().framesCaptured() == 4; }));
  EXPECT_TRUE(window->status().endsWith("; 2 frames only in the capture file " + capture))
      << window->status().toStdString();
  // Live reception ended: it is over.
  window->tcpBox()->click();
  EXPECT_FALSE(window->status().contains("frame store full")) << window->status().toStdString();
}

TEST_F(TcpWindowTest, TheStatusTooltipSaysWhereItRecordsAndWhatWasCapturedAndShared) {
  fx::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  ConfigureSharing(http.Url());
  EXPECT_TRUE(window->stationSharing().enabled());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  const QString capture = QString::fromStdString(window->liveReception().CapturePath());
  window->SetStatus("something said before");
  // Past the full store the counts go on.
  testing::StoreFramesUpTo(*session, kMaxFrames - 1);
  for (int battery : {3701, 3702, 3703}) Send(peer, Frame(battery));
  ASSERT_TRUE(WaitFor([&] { return http.requests.size() == 3; }));
  ASSERT_TRUE(WaitFor([&] { return window->statusLine()->toolTip().endsWith(": 3"); }));
  EXPECT_EQ(window->statusLine()->toolTip(),
            "something said before\nframe store full (10000 frames); 2 frames only in the capture file " + capture +
                "\n\nrecording to " + capture + "\n3 frames captured in this connection\nsubmitted to " + http.Url() +
                ": 3");
  // Cleared: the tooltip holds the status text alone again.
  window->tcpBox()->click();
  EXPECT_EQ(window->statusLine()->toolTip(), window->status());
}

// Another program records at the place: the status line says so plainly
// (not that the capture failed), and says when the window takes over.
TEST_F(TcpWindowTest, AnotherProgramRecordingIsSaidAndTakenOverFrom) {
  Configure("127.0.0.1", server.serverPort());
  const std::string place = QFile::encodeName(dir.filePath("data/qz7rv-decoder")).toStdString();
  auto recorder = std::make_unique<SharedCapture>(place);
  ASSERT_TRUE(recorder->Start(QDateTime::currentMSecsSinceEpoch())) << recorder->File().Error();
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  const QString capture = QString::fromStdString(window->liveReception().CapturePath());
  const QString pid = QString::number(QCoreApplication::applicationPid());
  const QString elsewhere =
      "another program (process " + pid + ") records and shares these frames (" + capture + "); this program takes over when it ends";
  EXPECT_EQ(window->status(), elsewhere);
  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  EXPECT_EQ(window->status(), elsewhere);
  EXPECT_TRUE(window->statusLine()->toolTip().contains("another program (process " + pid + ") records and shares these frames"));

  recorder->Release([](std::int64_t) {});
  recorder.reset();
  Send(peer, Frame(3702));
  ASSERT_TRUE(WaitFor([&] { return window->liveReception().framesCaptured() == 2; }));
  EXPECT_EQ(window->status(), "took over recording into " + capture + " from process " + pid);
  EXPECT_TRUE(window->statusLine()->toolTip().contains("recording to " + capture));
}

// The window records, a recorder service of the same server waits at the
// same place; the window is closed in the middle of a stream at 33 frames a
// second. The recorder takes over from the exact end of what the window
// wrote: every frame is in the capture file once, in order.
TEST_F(TcpWindowTest, ARecorderTakesOverWhenTheWindowIsClosed) {
  constexpr int kFrames = 200;
  constexpr int kCloseAt = 80;
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* windowPeer = CheckAndAccept();
  ASSERT_NE(windowPeer, nullptr);
  const QString capture = QString::fromStdString(window->liveReception().CapturePath());
  QProcess recorder;
  recorder.setProcessEnvironment(testing::RecorderEnvironment(dir));
  recorder.start(QZ7RV_STATION_BINARY, {"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())});
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }, 20000));
  QTcpSocket* recorderPeer = server.nextPendingConnection();
  QByteArray said;
  ASSERT_TRUE(WaitFor([&] { return (said += recorder.readAllStandardError()).contains("records and shares"); }, 20000));

  int sent = 0;
  QTimer pace;
  QObject::connect(&pace, &QTimer::timeout, [&] {
    if (sent == kFrames) return;
    const fx::Bytes frame = Frame(++sent);
    for (QTcpSocket* peer : {windowPeer, recorderPeer}) {
      if (peer->state() == QAbstractSocket::ConnectedState) Send(peer, frame);
    }
    if (sent == kCloseAt) window.reset();  // as Ctrl+Q ends the program
  });
  pace.start(30);
  const auto batteries = [&] {
    Session read;
    DecodeKissFile(read, QFile::encodeName(capture).toStdString());
    std::vector<int> values;
    for (int i = 1; i <= read.FrameCount(); ++i) values.push_back(static_cast<int>(read.Store().record(i).Values[1]));
    return values;
  };
  ASSERT_TRUE(WaitFor([&] { return sent == kFrames && !batteries().empty() && batteries().back() == kFrames; }, 60000));
  recorder.terminate();
  ASSERT_TRUE(recorder.waitForFinished(10000));
  said += recorder.readAllStandardError();
  EXPECT_TRUE(said.contains("took over recording into " + QFile::encodeName(capture))) << said.toStdString();
  std::vector<int> all;
  for (int i = 1; i <= kFrames; ++i) all.push_back(i);
  EXPECT_EQ(batteries(), all);
}

// A sharing server that fails is in the status line with why and how many
// frames wait for it, after whatever a command said later, until it takes
// the frames again.
TEST_F(TcpWindowTest, AFailingSharingServerStaysInTheStatusLineWithItsBacklog) {
  fx::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  bool failing = true;
  http.answer = [&](const fx::HttpResponder::Request&) {
    return failing ? fx::HttpResponder::Answer{500, "database down"} : fx::HttpResponder::Answer{};
  };
  ConfigureSharing(http.Url());
  window->stationSharing().SetDelays(std::chrono::seconds(5), std::chrono::milliseconds(50),
                                     std::chrono::milliseconds(50));
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  for (int battery : {3701, 3702, 3703}) Send(peer, Frame(battery));
  const QString trouble = http.Url() + " failing: answer 500: database down; 3 frames waiting";
  ASSERT_TRUE(WaitFor([&] { return window->status().endsWith(trouble); }, 5000)) << window->status().toStdString();
  // A command's text comes first; the trouble stays, and shows whole on the line.
  window->writeCsvAction()->trigger();
  EXPECT_TRUE(window->status().endsWith("; " + trouble)) << window->status().toStdString();
  EXPECT_TRUE(window->statusLine()->text().contains(trouble)) << window->statusLine()->text().toStdString();
  Send(peer, Frame(3704));
  EXPECT_TRUE(WaitFor([&] { return window->status().endsWith("; 4 frames waiting"); }, 5000))
      << window->status().toStdString();
  // The server takes them: the trouble is over.
  failing = false;
  ASSERT_TRUE(WaitFor([&] { return !window->status().contains(" failing: "); }, 5000))
      << window->status().toStdString();
  // Failing again, then live reception ends: nothing is left to tell.
  failing = true;
  Send(peer, Frame(3705));
  ASSERT_TRUE(WaitFor([&] { return window->status().contains(" failing: "); }, 5000));
  window->tcpBox()->click();
  EXPECT_FALSE(window->status().contains(" failing: ")) << window->status().toStdString();
}

TEST_F(TcpWindowTest, ReconnectsAfterTheServerComesBack) {
  window->liveReception().SetReconnectDelay(std::chrono::milliseconds(100));
  Configure("127.0.0.1", server.serverPort());
  const quint16 port = server.serverPort();
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 1; }));
  server.close();
  peer->disconnectFromHost();
  EXPECT_TRUE(StateShows("Error", kRed));  // the attempts are refused
  EXPECT_EQ(window->status().toStdString(),
            "Connection refused; reconnecting to 127.0.0.1:" + std::to_string(port) + " in 0.1 s");

  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* back = server.nextPendingConnection();
  EXPECT_TRUE(StateShows("Connected", kGreen));
  Send(back, Frame(3702));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 2; }));  // the store goes on
  EXPECT_EQ(window->frameCounter()->text(), "#2 / 2");
  EXPECT_EQ(window->valueField(1)->text(), "3702");
  EXPECT_EQ(window->status(), "");  // connected again: no reason, no reconnect left to tell
}

// The reason of a lost connection leaves the status line once connected
// again, also while something that stays true (a full store) follows it.
TEST_F(TcpWindowTest, AReconnectClearsTheReasonBesideAStandingState) {
  window->liveReception().SetReconnectDelay(std::chrono::milliseconds(100));
  Configure("127.0.0.1", server.serverPort());
  const quint16 port = server.serverPort();
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  testing::StoreFramesUpTo(*session, kMaxFrames);
  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return window->status().startsWith("frame store full"); }));
  const QString full = window->status();
  server.close();
  peer->disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return window->status().startsWith("Connection refused; reconnecting"); }, 3000))
      << window->status().toStdString();
  EXPECT_TRUE(window->status().endsWith("; " + full)) << window->status().toStdString();
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }, 3000));
  EXPECT_TRUE(StateShows("Connected", kGreen));
  EXPECT_EQ(window->status(), full);
}

TEST_F(TcpWindowTest, NoServerConfiguredLeavesTheBoxClear) {
  LoadNumbered(5);
  window->RefreshAfterLoad();
  const std::vector<std::pair<std::string, std::uint16_t>> cases{{"", 0}, {"", 8001}, {"127.0.0.1", 0}};
  for (const auto& [host, port] : cases) {
    SCOPED_TRACE(host + ":" + std::to_string(port));
    Configure(host, port);
    window->SetStatus("");
    window->tcpBox()->click();
    EXPECT_FALSE(window->tcpBox()->isChecked());
    EXPECT_EQ(window->status(), "no TCP server configured");
    EXPECT_EQ(session->FrameCount(), 5);
    EXPECT_EQ(window->tcpClient().State(), kStateClosed);
  }
}

TEST_F(TcpWindowTest, RefusedConnectionShowsErrorInRed) {
  const std::uint16_t port = server.serverPort();
  server.close();  // nothing listens there any more
  Configure("127.0.0.1", port);
  window->tcpBox()->click();
  EXPECT_TRUE(window->tcpBox()->isChecked());
  EXPECT_TRUE(StateShows("Error", kRed));
  EXPECT_TRUE(window->tcpBox()->isChecked());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->status().toStdString(), "Connection refused; reconnecting to 127.0.0.1:" + std::to_string(port) + " in 5 s");

  window->tcpBox()->click();
  EXPECT_EQ(window->connectionStateLabel()->text(), "Closed");
  EXPECT_EQ(window->connectionLamp()->fillColor(), kGrey);
  EXPECT_EQ(window->status(), "");

  // Without reconnecting the reason stays, after the server it is about.
  window->liveReception().SetReconnect(false);
  window->tcpBox()->click();
  EXPECT_TRUE(StateShows("Error", kRed));
  EXPECT_EQ(window->status().toStdString(), "127.0.0.1:" + std::to_string(port) + ": Connection refused");
  window->tcpBox()->click();
}

// An IPv6 server is written in brackets, so that its port stands apart.
TEST_F(TcpWindowTest, IPv6ServersAreWrittenInBrackets) {
  const std::uint16_t port = server.serverPort();
  server.close();
  Configure("::1", port);
  const std::string server6 = "[::1]:" + std::to_string(port);
  window->tcpBox()->click();
  ASSERT_TRUE(WaitFor([&] { return !window->status().isEmpty(); }, 3000));
  EXPECT_TRUE(window->status().toStdString().ends_with("; reconnecting to " + server6 + " in 5 s"))
      << window->status().toStdString();
  window->tcpBox()->click();
  window->liveReception().SetReconnect(false);
  window->tcpBox()->click();
  ASSERT_TRUE(WaitFor([&] { return !window->status().isEmpty(); }, 3000));
  EXPECT_TRUE(window->status().toStdString().starts_with(server6 + ": ")) << window->status().toStdString();
  window->tcpBox()->click();
}

// A burst of frames changes the data once per frame but the chart is
// replotted once per event-loop pass, not once per frame.
TEST_F(TcpWindowTest, BurstOfFramesIsPaintedOnce) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Configure("127.0.0.1", server.serverPort());
  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(WaitFor([&] { return window->tcpClient().State() == kStateConnected; }));

  int replots = 0;
  int refreshes = 0;
  QObject::connect(window->chart(), &QCustomPlot::afterReplot, [&] { ++replots; });
  QObject::connect(&window->tcpClient(), &TcpFrameClient::frameStored, [&] { ++refreshes; });
  fx::Bytes burst;
  for (int i = 0; i < 50; ++i) fx::Append(burst, Frame(3700 + i));
  Send(peer, burst);
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount() == 50; }));
  EXPECT_EQ(refreshes, 50);
  // One frame after the burst: once it is stored and replotted, whatever the
  // burst set going has run.
  int replotsOfTheBurst = -1;
  QObject::connect(&window->tcpClient(), &TcpFrameClient::frameStored, [&](int n) {
    if (n == 51) replotsOfTheBurst = replots;
  });
  Send(peer, Frame(3800));
  ASSERT_TRUE(WaitFor([&] { return replotsOfTheBurst >= 0 && replots > replotsOfTheBurst; }));
  EXPECT_EQ(refreshes, 51);
  EXPECT_EQ(window->chart()->rowCount(), 51);
  EXPECT_GE(replotsOfTheBurst, 1);
  EXPECT_LE(replotsOfTheBurst, 10);
}

}  // namespace
}  // namespace qz7rv
