// The "TCP client" switch of the main window against a local KISS server.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "sources/tcp_frame_client.h"
#include "support/kiss_fixture.h"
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

TEST_F(TcpWindowTest, FramesArrivingAreStoredAndShownAtOnce) {
  LoadNumbered(30);  // a file load before: its records are overwritten from 1 on
  window->RefreshAfterLoad();
  Configure("127.0.0.1", server.serverPort());

  QTcpSocket* peer = CheckAndAccept();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(session->FrameCount, 0);
  // Nothing else changes before the first frame.
  EXPECT_EQ(window->frameCounter()->text(), "#1 / 30");
  EXPECT_EQ(window->chart()->rowCount(), 30);
  EXPECT_TRUE(StateShows("Connected", kGreen));

  Send(peer, Frame(3701));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount == 1; }));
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
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount == 3; }));
  Send(peer, fx::Bytes(third.begin() + 40, third.end()));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount == 4; }));
  EXPECT_EQ(window->frameScroller()->maximum(), 4);
  EXPECT_EQ(window->chart()->rowCount(), 4);
  EXPECT_EQ(window->chart()->rowValue(4), 1.0);  // channel 5 charted again
  window->frameScroller()->setValue(4);
  EXPECT_EQ(window->valueField(1)->text(), "3704");
  EXPECT_EQ(session->Store.record(3).Values[1], 3703.0);

  // Clearing the box closes at once and shows the state once more.
  window->tcpBox()->click();
  EXPECT_EQ(window->connectionStateLabel()->text(), "Closed");
  EXPECT_EQ(window->connectionLamp()->fillColor(), kGrey);
  EXPECT_FALSE(window->statePollTimer()->isActive());
  EXPECT_TRUE(WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
  QTest::qWait(50);
  EXPECT_EQ(session->FrameCount, 4);

  // Checking again starts over from record 1; the server hanging up shows.
  QTcpSocket* again = CheckAndAccept();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(session->FrameCount, 0);
  EXPECT_TRUE(window->statePollTimer()->isActive());
  Send(again, Frame(3800));
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount == 1; }));
  EXPECT_EQ(window->valueField(1)->text(), "3800");
  again->disconnectFromHost();
  EXPECT_TRUE(StateShows("Peer is closing the connection", kYellow));
  EXPECT_TRUE(window->tcpBox()->isChecked());  // nothing reconnects or clears the box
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
    EXPECT_EQ(session->FrameCount, 5);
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

  window->tcpBox()->click();
  EXPECT_EQ(window->connectionStateLabel()->text(), "Closed");
  EXPECT_EQ(window->connectionLamp()->fillColor(), kGrey);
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
  QTest::qWait(20);

  int replots = 0;
  int refreshes = 0;
  QObject::connect(window->chart(), &QCustomPlot::afterReplot, [&] { ++replots; });
  QObject::connect(&window->tcpClient(), &TcpFrameClient::frameStored, [&] { ++refreshes; });
  fx::Bytes burst;
  for (int i = 0; i < 50; ++i) fx::Append(burst, Frame(3700 + i));
  Send(peer, burst);
  ASSERT_TRUE(WaitFor([&] { return session->FrameCount == 50; }));
  QTest::qWait(50);
  EXPECT_EQ(refreshes, 50);
  EXPECT_EQ(window->chart()->rowCount(), 50);
  EXPECT_GE(replots, 1);
  EXPECT_LE(replots, 10);
}

}  // namespace
}  // namespace qz7rv
