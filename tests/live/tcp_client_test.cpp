/*
 * Tests the UTC clock's offset and stamp arithmetic, the connection-state texts and lamp colours,
 * and TcpFrameClient against a QTcpServer on a loopback port that plays the KISS peer. The fixture
 * connects the client, takes the accepted socket as the peer and writes KISS byte streams through
 * it. It then runs the event loop with WaitFor until the client's byte count has caught up, and
 * records the client's signals in vectors for the checks. A fixed clock reading makes every
 * arrival stamp 14:05:09.250 UTC, so stored records can be compared exactly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <functional>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/connection_state.h"
#include "live/tcp_frame_client.h"
#include "live/utc_clock.h"
#include "support/kiss_fixture.h"
#include "support/session_test_seam.h"

#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;

using qz7rv::testing::WaitFor;

// Central European summer time: local 2016-08-26 16:05:09.250 is 14:05:09.250 UTC.
LocalClockReading SummerAfternoon() {
  // The zone fields are result code, bias, standard bias and daylight bias. With daylight in force
  // the expected offset is -(-60 + -60) = 120 minutes, so 16:05 local becomes 14:05 UTC.
  return {QDateTime(QDate(2016, 8, 26), QTime(16, 5, 9, 250)), {TimeZoneReading::kDaylight, -60, 0, -60}};
}

// Every call of the resulting clock returns the same reading, so stamps do not depend on when a
// test runs; the separator is passed through to the stamps it writes.
UtcClock FixedClock(LocalClockReading reading = SummerAfternoon(), QChar separator = QLatin1Char(':')) {
  // The reading is captured by value, so the clock outlives the caller's argument.
  return UtcClock([reading] { return reading; }, separator);
}

// ---- Clock --------------------------------------------------------------

TEST(UtcClockTest, OffsetFollowsDaylightTimeOnlyWhileInForce) {
  // Pairs a zone reading with the offset in minutes east of UTC that it must give.
  struct Case {
    TimeZoneReading zone;
    int offset;
  };
  // The expected values equal minus bias minus daylight bias when the code is daylight, and minus
  // bias minus standard bias otherwise. For example, US Eastern summer gives -(300 + -60) = -240,
  // and unknown or failed readings fall back to the standard sum.
  const Case cases[] = {
      {{TimeZoneReading::kDaylight, -60, 0, -60}, 120},  // Central Europe, summer
      {{TimeZoneReading::kStandard, -60, 0, -60}, 60},   // Central Europe, winter
      {{TimeZoneReading::kUnknown, -60, 0, -60}, 60},    // zone without daylight time
      {{TimeZoneReading::kFailed, -60, 0, -60}, 60},     // failed query: standard bias
      {{TimeZoneReading::kDaylight, 300, 0, -60}, -240}, // US Eastern, summer
      {{TimeZoneReading::kStandard, -330, 0, 0}, 330},   // India
      {{TimeZoneReading::kStandard, 0, -30, -60}, 30},   // standard bias counts outside daylight time
  };
  // The message prints all four fields so that a failing row can be told apart from the others.
  for (const Case& c : cases) {
    EXPECT_EQ(UtcOffsetMinutes(c.zone), c.offset)
        << "code " << c.zone.resultCode << " bias " << c.zone.bias << " std " << c.zone.standardBias << " dl "
        << c.zone.daylightBias;
  }
}

// Date and time are both taken from one reading, so a shift across midnight or the year end moves
// the date with the time.
TEST(UtcClockTest, StampsComeFromOneReading) {
  struct Case {
    LocalClockReading reading;
    QChar separator;
    const char* stamp;
  };
  const Case cases[] = {
      {SummerAfternoon(), QLatin1Char(':'), "2016-08-26 14:05:09.250"},
      {SummerAfternoon(), QLatin1Char('.'), "2016-08-26 14.05.09.250"},
      // Just after local midnight the UTC date is still the day before.
      {{QDateTime(QDate(2016, 8, 27), QTime(0, 0, 3, 7)), {TimeZoneReading::kDaylight, -60, 0, -60}},
       QLatin1Char(':'),
       "2016-08-26 22:00:03.007"},
      // West of Greenwich the evening is already the next year in UTC.
      {{QDateTime(QDate(2016, 12, 31), QTime(20, 30, 0, 999)), {TimeZoneReading::kStandard, 300, 0, -60}},
       QLatin1Char(':'),
       "2017-01-01 01:30:00.999"},
      {{QDateTime(QDate(2017, 1, 1), QTime(0, 0, 0, 0)), {TimeZoneReading::kStandard, 0, 0, 0}},
       QLatin1Char(':'),
       "2017-01-01 00:00:00.000"},
  };
  // For the year-end row, standard bias 0 with bias 300 gives an offset of -300, so 20:30:00.999
  // plus five hours gives 01:30:00.999 on the next day, which is also the next year.
  for (const Case& c : cases) EXPECT_EQ(UtcTimeStamp(c.reading, c.separator).toStdString(), c.stamp);

  // The member functions read the same fixed reading: offset 120 minutes, and a UtcNow already
  // expressed in UTC.
  const UtcClock clock = FixedClock();
  EXPECT_EQ(clock.UtcOffsetMinutes(), 120);
  EXPECT_EQ(clock.UtcNow(), QDateTime(QDate(2016, 8, 26), QTime(14, 5, 9, 250), QTimeZone::utc()));
  EXPECT_EQ(clock.UtcTimeStamp().toStdString(), "2016-08-26 14:05:09.250");
}

// ZoneAt turns a date-time in a real zone into a reading. The Berlin and New York offsets checked
// here are +120/+60 and -240/-300 for summer and winter.
TEST(UtcClockTest, ZoneReportOfARealTimeZone) {
  const QTimeZone berlin("Europe/Berlin");
  const QTimeZone newYork("America/New_York");
  // Zone names need the system's time-zone data, so the test is skipped rather than failed without
  // it.
  if (!berlin.isValid() || !newYork.isValid()) GTEST_SKIP() << "no time-zone database";
  const QDateTime summer(QDate(2016, 8, 26), QTime(16, 5, 9, 250), berlin);
  EXPECT_EQ(UtcOffsetMinutes(UtcClock::ZoneAt(summer)), 120);
  EXPECT_EQ(UtcClock::ZoneAt(summer).resultCode, TimeZoneReading::kDaylight);
  // Feeding the reading from ZoneAt back into UtcTimeStamp, without a separator argument, gives
  // the same colon-separated stamp as the hand-built reading.
  EXPECT_EQ(UtcTimeStamp({summer, UtcClock::ZoneAt(summer)}).toStdString(), "2016-08-26 14:05:09.250");
  EXPECT_EQ(UtcOffsetMinutes(UtcClock::ZoneAt(QDateTime(QDate(2016, 1, 26), QTime(12, 0), berlin))), 60);
  EXPECT_EQ(UtcOffsetMinutes(UtcClock::ZoneAt(QDateTime(QDate(2016, 8, 26), QTime(12, 0), newYork))), -240);
  EXPECT_EQ(UtcOffsetMinutes(UtcClock::ZoneAt(QDateTime(QDate(2016, 1, 26), QTime(12, 0), newYork))), -300);
}

// The clock's reading is bracketed between two Qt UTC readings, so it must fall between them in
// milliseconds.
TEST(UtcClockTest, SystemClockAgreesWithQt) {
  const UtcClock clock;
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const QDateTime now = clock.UtcNow();
  const QDateTime after = QDateTime::currentDateTimeUtc();
  EXPECT_GE(now.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
  EXPECT_LE(now.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
  // The offset is in minutes, while Qt reports seconds, hence the factor 60.
  EXPECT_EQ(clock.UtcOffsetMinutes() * 60, QDateTime::currentDateTime().offsetFromUtc());
}

// The expected results show that the first separator after an hour field is returned and that
// quoted text is skipped. A colon is returned when no separator is found, including for an empty
// format.
TEST(UtcClockTest, TimeSeparatorOfTimeFormats) {
  EXPECT_EQ(UtcClock::TimeSeparatorOf("HH:mm:ss"), QLatin1Char(':'));
  EXPECT_EQ(UtcClock::TimeSeparatorOf("h:mm:ss AP t"), QLatin1Char(':'));
  EXPECT_EQ(UtcClock::TimeSeparatorOf("H.mm.ss"), QLatin1Char('.'));
  EXPECT_EQ(UtcClock::TimeSeparatorOf("'h' HH.mm"), QLatin1Char('.'));  // quoted text is passed over
  EXPECT_EQ(UtcClock::TimeSeparatorOf("HH 'h' mm"), QLatin1Char(':'));  // no separator: the colon
  EXPECT_EQ(UtcClock::TimeSeparatorOf(""), QLatin1Char(':'));
}

// ---- Connection states ----------------------------------------------------

TEST(ConnectionStateTest, TextsAndLampColours) {
  // Each state number is paired with its display text and lamp colour; numbers outside 0 to 9 have
  // empty text and no lamp.
  struct Case {
    int state;
    const char* text;
    std::optional<LampColour> lamp;
  };
  // Grey means closed, green means connected and red means error; every state in between is
  // yellow.
  const Case cases[] = {
      {0, "Closed", LampColour{192, 192, 192}},
      {1, "Open", LampColour{255, 255, 0}},
      {2, "Listening", LampColour{255, 255, 0}},
      {3, "Connection pending", LampColour{255, 255, 0}},
      {4, "Resolving host", LampColour{255, 255, 0}},
      {5, "Host resolved", LampColour{255, 255, 0}},
      {6, "Connecting", LampColour{255, 255, 0}},
      {7, "Connected", LampColour{0, 255, 0}},
      {8, "Peer is closing the connection", LampColour{255, 255, 0}},
      {9, "Error", LampColour{255, 0, 0}},
      {10, "", std::nullopt},
      {-1, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectionStateText(c.state), c.text) << c.state;
    EXPECT_EQ(ConnectionLampColour(c.state), c.lamp) << c.state;
  }
}

// ---- The client against a local KISS server --------------------------------

class TcpClientTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port. An ASSERT failing here ends the test before its body
  // runs.
  void SetUp() override {
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    // frameStored carries the record number that the frame was stored under.
    QObject::connect(&client_, &TcpFrameClient::frameStored, [this](int n) { stored_.push_back(n); });
    QObject::connect(&client_, &TcpFrameClient::statusMessage,
                     [this](const QString& m) { messages_.push_back(m.toStdString()); });
    QObject::connect(&client_, &TcpFrameClient::connectionEnded, [this] { ++ended_; });
  }

  // Connects the client and waits until both ends see the connection.
  bool ConnectClient() {
    // Connect returns false when the host or port cannot be used, as WithoutAServerNothingHappens
    // shows.
    if (!client_.Connect(QStringLiteral("127.0.0.1"), server_.serverPort())) return false;
    // A false result from WaitFor means the condition never came true, and the connect is then
    // reported as failed.
    if (!WaitFor([&] { return server_.hasPendingConnections(); })) return false;
    // The accepted socket is a child of server_, so Qt deletes it together with the server.
    peer_ = server_.nextPendingConnection();
    // Success needs both ends: the server has accepted and the client reports Connected.
    return WaitFor([&] { return client_.State() == kStateConnected; });
  }

  void Send(const Bytes& bytes) {
    // flush pushes the bytes out at once instead of waiting for the event loop.
    peer_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer_->flush();
  }

  // Sends and runs the event loop until the client has read every byte.
  bool SendAndWait(const Bytes& bytes) {
    // The target is taken before sending, so earlier traffic does not count towards it; comparing
    // with >= tolerates the client having read more.
    const auto target = client_.Counts().bytesReceived + static_cast<std::int64_t>(bytes.size());
    Send(bytes);
    return WaitFor([&] { return client_.Counts().bytesReceived >= target; });
  }

  // The payload log is indexed from 0, while store records are numbered from 1; at() throws on an
  // index past the end.
  std::string Payload(int record) const { return session_.PayloadLog().at(static_cast<std::size_t>(record)); }

  // The session is declared before the client because members are built in declaration order and
  // the client is constructed with this session.
  Session session_;
  // Every frame is stamped with the fixed reading, 2016-08-26 14:05:09.250 UTC.
  TcpFrameClient client_{session_, FixedClock()};
  QTcpServer server_;
  QTcpSocket* peer_ = nullptr;
  std::vector<int> stored_;
  std::vector<std::string> messages_;
  int ended_ = 0;  // connectionEnded() signals
};

// Each frame arrives in its own write, and records 1 to 3 must hold frames 1 to 3.
TEST_F(TcpClientTest, FramesInSingleWritesAreStoredWithTheirArrivalTime) {
  ASSERT_TRUE(ConnectClient());
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(SendAndWait(fx::PairedFends({fx::TelemetryFrame(std::to_string(i) + " 3700 -120")})));
  }
  ASSERT_EQ(session_.FrameCount(), 3);
  EXPECT_EQ(stored_, (std::vector<int>{1, 2, 3}));
  for (int i = 1; i <= 3; ++i) {
    // Values holds the parsed tokens of the telemetry text; index 0 is the first token and index 2
    // the third.
    EXPECT_EQ(session_.Store().record(i).Values[0], i);
    EXPECT_EQ(session_.Store().record(i).Values[2], -120);
    EXPECT_EQ(session_.Store().record(i).TimeStamp, "2016-08-26 14:05:09.250 UTC");
  }
  // The payload is the telemetry text padded with newlines: 11 characters plus 58 newlines make
  // 69.
  EXPECT_EQ(Payload(0), "1 3700 -120" + std::string(58, '\n'));
  // Normal traffic produces no status message.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(TcpClientTest, FramesSurviveAnyCuttingOfTheStream) {
  ASSERT_TRUE(ConnectClient());
  // One byte per read: every byte waits until the client has taken the one before.
  const Bytes two = fx::PairedFends({fx::TelemetryFrame("11 1"), fx::TelemetryFrame("12 2")});
  // Waiting after each single byte forces the decoder to carry a partial frame across 91 separate
  // reads.
  for (std::uint8_t b : two) ASSERT_TRUE(SendAndWait(Bytes{b}));
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(2).Values[0], 12);

  // Fifty frames in one write, half of them sharing their FENDs.
  std::vector<Bytes> frames;
  for (int i = 0; i < 50; ++i) frames.push_back(fx::TelemetryFrame(std::to_string(100 + i) + " 5"));
  // PairedFends gives each frame its own opening and closing FEND, while SharedFends lets
  // neighbours share one; both kinds must decode.
  Bytes fifty = fx::PairedFends({frames.begin(), frames.begin() + 25});
  fx::Append(fifty, fx::SharedFends({frames.begin() + 25, frames.end()}));
  ASSERT_TRUE(SendAndWait(fifty));
  // The two earlier frames plus fifty give 52, so frame 100 + i lands in record 3 + i.
  ASSERT_EQ(session_.FrameCount(), 52);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(session_.Store().record(3 + i).Values[0], 100 + i);
  EXPECT_EQ(stored_.size(), 52u);
  EXPECT_EQ(stored_.back(), 52);
}

TEST_F(TcpClientTest, EscapedBytesAreDecodedBeforeStoring) {
  ASSERT_TRUE(ConnectClient());
  // FEND and FESC inside the telemetry text travel as escape pairs, so the
  // frame is longer than 89 bytes on the wire.
  const Bytes frame = fx::TelemetryFrame("7 \xC0\xDB 9");
  // The length rule must apply to the decoded frame, because the escape pairs make the wire form
  // longer.
  const Bytes wire = fx::PairedFends({frame});
  ASSERT_EQ(wire.size(), 91u);
  ASSERT_TRUE(SendAndWait(wire));
  ASSERT_EQ(session_.FrameCount(), 1);
  // The escaped bytes come back as themselves: the text is 6 characters, plus 63 newlines, which
  // makes 69.
  EXPECT_EQ(Payload(0), "7 \xC0\xDB 9" + std::string(63, '\n'));
  EXPECT_EQ(session_.Store().record(1).Values[0], 7);
  EXPECT_EQ(session_.Store().record(1).Values[2], 9);
}

TEST_F(TcpClientTest, OnlyTelemetryFramesOfTheSatelliteAreStored) {
  ASSERT_TRUE(ConnectClient());
  Bytes shorter = fx::TelemetryFrame("1");  // 88 bytes on the wire
  shorter.pop_back();
  Bytes longer = fx::TelemetryFrame("2");  // 90 bytes on the wire
  longer.push_back('x');
  Bytes timeStamp = fx::TelemetryFrame("3");  // 89 bytes, but a time-stamp frame
  timeStamp[0] = 9;
  // Two frames are dropped for their length and two for not being the satellite's, which leaves
  // frames 5 and 6 as records 1 and 2.
  ASSERT_TRUE(SendAndWait(fx::PairedFends({shorter, longer, fx::TelemetryFrame("4", "DL1ABC"), timeStamp,
                                           fx::TelemetryFrame("5", "QZ7RV", 3), fx::TelemetryFrame("6")})));
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(1).Values[0], 5);  // the satellite with an SSID
  EXPECT_EQ(session_.Store().record(2).Values[0], 6);
  EXPECT_EQ(client_.Counts().droppedLength, 2);
  EXPECT_EQ(client_.Counts().droppedForeign, 2);
  // Dropped frames leave no entry in the payload log either.
  EXPECT_EQ(session_.PayloadLog().size(), 2u);
}

TEST_F(TcpClientTest, GarbageBetweenFramesIsPassedOver) {
  ASSERT_TRUE(ConnectClient());
  Bytes bytes{'n', 'o', 'i', 's', 'e'};  // before the first FEND
  fx::Append(bytes, fx::PairedFends({fx::TelemetryFrame("1")}));
  // An empty frame between adjacent FENDs in the run must yield nothing.
  fx::Append(bytes, {'x', 'y', 0xDB, 0x41, 0xC0, 0xC0, 0xC0});  // between frames, a stray escape, a FEND run
  fx::Append(bytes, fx::SharedFends({fx::TelemetryFrame("2"), fx::TelemetryFrame("3")}));
  // 900 bytes in a row contain no FEND. Frame 4 is still found after them because its opening FEND
  // starts a new frame.
  fx::Append(bytes, Bytes(300, 0x55));
  fx::Append(bytes, Bytes(600, 0x55));  // longer than any frame may be
  fx::Append(bytes, fx::PairedFends({fx::TelemetryFrame("4")}));
  ASSERT_TRUE(SendAndWait(bytes));
  ASSERT_EQ(session_.FrameCount(), 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(session_.Store().record(i).Values[0], i);
  EXPECT_EQ(stored_, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TcpClientTest, ServerClosingMidFrameLosesOnlyThatFrame) {
  ASSERT_TRUE(ConnectClient());
  const Bytes first = fx::PairedFends({fx::TelemetryFrame("1")});
  const Bytes cut = fx::PairedFends({fx::TelemetryFrame("2")});
  Bytes bytes = first;
  // Only the first 40 bytes of the second frame are sent, so it has no closing FEND when the peer
  // hangs up.
  bytes.insert(bytes.end(), cut.begin(), cut.begin() + 40);
  ASSERT_TRUE(SendAndWait(bytes));
  peer_->disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStatePeerClosing; }));
  EXPECT_EQ(client_.StateText(), "Peer is closing the connection");
  EXPECT_EQ(client_.Lamp(), kLampYellow);
  EXPECT_EQ(session_.FrameCount(), 1);

  // No reconnection of its own: the state stays until the user acts; the
  // end is told once, the last thing the connection does.
  ASSERT_TRUE(WaitFor([&] { return ended_ == 1; }));
  // connectionEnded does not change the state; it stays PeerClosing.
  EXPECT_EQ(client_.State(), kStatePeerClosing);
  // No pending connection shows that the client did not reconnect by itself.
  EXPECT_FALSE(server_.hasPendingConnections());
  EXPECT_EQ(ended_, 1);

  // A new connection starts clean: the rest of the cut frame does not join
  // its first half.
  ASSERT_TRUE(ConnectClient());
  // The rest begins mid-frame, so everything up to its closing FEND must be treated as garbage by
  // the new connection.
  Bytes rest(cut.begin() + 40, cut.end());
  fx::Append(rest, fx::PairedFends({fx::TelemetryFrame("3")}));
  ASSERT_TRUE(SendAndWait(rest));
  // Connect resets the frame count, so frame 3 becomes record 1.
  ASSERT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.Store().record(1).Values[0], 3);
  // The stored counter is not reset by Connect: frame 1 and frame 3 make 2.
  EXPECT_EQ(client_.Counts().stored, 2);
}

TEST_F(TcpClientTest, StatesFollowTheConnection) {
  EXPECT_EQ(client_.State(), kStateClosed);
  EXPECT_EQ(client_.StateText(), "Closed");
  EXPECT_EQ(client_.Lamp(), kLampGrey);

  ASSERT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), server_.serverPort()));
  const int starting = client_.State();
  // Right after Connect the socket may still be resolving the host or already connecting, so both
  // are accepted.
  EXPECT_TRUE(starting == kStateResolvingHost || starting == kStateConnecting) << starting;
  EXPECT_EQ(client_.Lamp(), kLampYellow);

  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStateConnected; }));
  EXPECT_EQ(client_.StateText(), "Connected");
  EXPECT_EQ(client_.Lamp(), kLampGreen);

  client_.Close();
  // Close takes effect at once, with no need to wait for the event loop.
  EXPECT_EQ(client_.State(), kStateClosed);
  EXPECT_EQ(client_.StateText(), "Closed");
  EXPECT_EQ(client_.Lamp(), kLampGrey);
  EXPECT_EQ(client_.Socket().objectName(), "Winsock1");
}

TEST_F(TcpClientTest, RefusedConnectionShowsErrorUntilTheNextConnect) {
  // A port that was just listening and is now closed gives a refused connection.
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = gone.serverPort();
  gone.close();

  ASSERT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), closedPort));
  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStateError; }));
  EXPECT_EQ(client_.StateText(), "Error");
  EXPECT_EQ(client_.Lamp(), kLampRed);
  ASSERT_TRUE(WaitFor([&] { return ended_ == 1; }));  // told once the socket has finished with the error
  // The error state is kept and no retry is made until Connect is called again.
  EXPECT_EQ(client_.State(), kStateError);  // kept, and no retry
  // The error goes to LastError and not to the status messages.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ended_, 1);
  EXPECT_FALSE(client_.LastError().isEmpty());

  ASSERT_TRUE(ConnectClient());  // the next connect clears it
  ASSERT_TRUE(SendAndWait(fx::PairedFends({fx::TelemetryFrame("8")})));
  EXPECT_EQ(session_.FrameCount(), 1);
  // Closing a working connection is no end to report.
  client_.Close();
  // Waiting until the peer sees the close gives any late connectionEnded signal time to arrive
  // before the count is checked.
  ASSERT_TRUE(WaitFor([&] { return peer_->state() == QAbstractSocket::UnconnectedState; }));  // the close came through
  EXPECT_EQ(ended_, 1);

  // Closing after an error shows "Closed".
  ASSERT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), closedPort));
  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStateError; }));
  // Close after an error resets the state to Closed at once.
  client_.Close();
  EXPECT_EQ(client_.State(), kStateClosed);
}

TEST_F(TcpClientTest, ConnectStartsANewCountAndKeepsTheRecords) {
  // StoreFrame takes a stamp and a text; record 2 gets stamp "earlier" and text "42" before
  // StoreFramesUpTo fills up to 5.
  session_.StoreFrame("", "41");
  session_.StoreFrame("earlier", "42");
  testing::StoreFramesUpTo(session_, 5);
  ASSERT_TRUE(client_.Connect(QStringLiteral("127.0.0.1"), server_.serverPort()));
  // The count drops to zero on Connect itself, before the connection is made.
  EXPECT_EQ(session_.FrameCount(), 0);  // at once, before any frame arrives
  ASSERT_TRUE(WaitFor([&] { return server_.hasPendingConnections(); }));
  peer_ = server_.nextPendingConnection();
  ASSERT_TRUE(SendAndWait(fx::PairedFends({fx::TelemetryFrame("1 2")})));
  ASSERT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.Store().record(1).Values[0], 1);
  // Older records are kept: only record 1 is overwritten, and record 2 still holds 42 with its old
  // stamp.
  EXPECT_EQ(session_.Store().record(2).Values[0], 42);
  EXPECT_EQ(session_.Store().record(2).TimeStamp, "earlier");
}

TEST_F(TcpClientTest, WithoutAServerNothingHappens) {
  struct Case {
    const char* host;
    int port;
  };
  // Empty or blank hosts and ports outside 1 to 65535 are all refused.
  const Case cases[] = {{"", 8001}, {"   ", 8001}, {"relay", 0}, {"relay", -1}, {"relay", 65536}};
  testing::StoreFramesUpTo(session_, 7);
  for (const Case& c : cases) {
    messages_.clear();
    // Each refusal returns false and sends one message. It leaves the state Closed and the seven
    // stored frames untouched.
    EXPECT_FALSE(client_.Connect(QString::fromLatin1(c.host), c.port)) << c.host << ":" << c.port;
    EXPECT_EQ(messages_, std::vector<std::string>{"no TCP server configured"});
    EXPECT_EQ(client_.State(), kStateClosed);
    EXPECT_EQ(session_.FrameCount(), 7);
  }
}

TEST_F(TcpClientTest, FullStoreDropsAndReportsFurtherFramesAfterAnnouncingThem) {
  ASSERT_TRUE(ConnectClient());
  std::vector<std::string> events;
  QObject::connect(&client_, &TcpFrameClient::frameAccepted, [&](const QByteArray& frame, qint64 ms) {
    // The character at offset 18 is the one-character telemetry text, as the expected events show;
    // ms is the arrival time in milliseconds since the epoch.
    events.push_back("accepted " + frame.mid(18, 1).toStdString() + " at " + std::to_string(ms));
  });
  QObject::connect(&client_, &TcpFrameClient::frameStored, [&](int n) { events.push_back("stored " + std::to_string(n)); });
  QObject::connect(&client_, &TcpFrameClient::storeFull, [&] { events.push_back("full"); });
  // One free place is left, so frame 1 fills the store and frames 2 and 3 find it full.
  testing::StoreFramesUpTo(session_, kMaxFrames - 1);
  const auto logged = session_.PayloadLog().size();
  ASSERT_TRUE(SendAndWait(fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")})));
  EXPECT_EQ(session_.FrameCount(), kMaxFrames);
  EXPECT_EQ(session_.Store().record(kMaxFrames).Values[0], 1);
  // Only the stored frame adds a payload-log entry; the two refused frames add none.
  EXPECT_EQ(session_.PayloadLog().size(), logged + 1);
  EXPECT_EQ(stored_, std::vector<int>{kMaxFrames});
  // Every frame of the satellite is announced with its arrival before it is stored or found too many.
  const std::string at = " at " + std::to_string(QDateTime(QDate(2016, 8, 26), QTime(14, 5, 9, 250), QTimeZone::utc()).toMSecsSinceEpoch());
  // The expected events show that "stored 10000" is frame 1 filling the last place, and that each
  // refused frame still emits frameAccepted before storeFull.
  EXPECT_EQ(events, (std::vector<std::string>{"accepted 1" + at, "stored 10000", "accepted 2" + at, "full",
                                              "accepted 3" + at, "full"}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(client_.Counts().droppedStoreFull, 2);
  EXPECT_EQ(client_.Counts().accepted, 3);
  // A full store neither closes the connection nor sends a status message.
  EXPECT_EQ(client_.State(), kStateConnected);
}

TEST_F(TcpClientTest, TooManyTokensStillStoresAndSignals) {
  ASSERT_TRUE(ConnectClient());
  ASSERT_TRUE(SendAndWait(fx::PairedFends({fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15")})));
  ASSERT_EQ(session_.FrameCount(), 1);
  // Fifteen tokens are sent; the 13th is still stored at index 12, and the overflow is only
  // counted.
  EXPECT_EQ(session_.Store().record(1).Values[12], 13);
  EXPECT_EQ(client_.Counts().tooManyTokens, 1);
  EXPECT_EQ(stored_, std::vector<int>{1});
}

TEST_F(TcpClientTest, SlotsThatRunTheEventLoopOrCloseKeepFramesInOrder) {
  ASSERT_TRUE(ConnectClient());
  std::vector<Bytes> frames;
  for (int i = 1; i <= 10; ++i) frames.push_back(fx::TelemetryFrame(std::to_string(i)));
  // The slot for frame 1 runs the event loop while the server sends frames 6
  // to 10 and hangs up: those must still come after frames 2 to 5 of the read
  // in progress.
  auto yielding = QObject::connect(&client_, &TcpFrameClient::frameStored, [&](int n) {
    // Only frame 1 triggers the re-entry, so the slot runs its body once.
    if (n != 1) return;
    Send(fx::PairedFends({frames.begin() + 5, frames.end()}));
    peer_->disconnectFromHost();
    WaitFor([&] { return client_.Socket().state() == QAbstractSocket::UnconnectedState; });
  });
  Send(fx::PairedFends({frames.begin(), frames.begin() + 5}));
  // Frames 6 to 10, read during the re-entry, must be stored after 2 to 5; checking records 1 to
  // 10 in order proves it.
  ASSERT_TRUE(WaitFor([&] { return session_.FrameCount() == 10; }));
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(session_.Store().record(i).Values[0], i);
  EXPECT_EQ(client_.State(), kStatePeerClosing);
  // The slot is removed so that it cannot fire during the second part, where frame numbers start
  // from 1 again.
  QObject::disconnect(yielding);

  // Closing from the slot ends the read: the frames behind it are not stored.
  ASSERT_TRUE(ConnectClient());
  auto closing = QObject::connect(&client_, &TcpFrameClient::frameStored, [this](int n) {
    // Closing from inside frame 2's slot must stop the read that is still delivering frames 3 to
    // 5.
    if (n == 2) client_.Close();
  });
  Send(fx::PairedFends({frames.begin(), frames.begin() + 5}));
  // The five came in one read, which the slot ended: nothing of the closed
  // connection is read after it.
  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStateClosed; }));
  // Only the two frames before the close are stored.
  EXPECT_EQ(session_.FrameCount(), 2);
  QObject::disconnect(closing);
}

TEST(TcpClientSystemClockTest, StampsWithTheSystemClock) {
  Session session;
  // Without a clock argument, the client stamps with the real system clock.
  TcpFrameClient client(session);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // The name must be resolved first, which takes the client through the resolving path.
  ASSERT_TRUE(client.Connect(QStringLiteral("localhost"), server.serverPort()));  // by name: resolved first
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  const Bytes frame = fx::PairedFends({fx::TelemetryFrame("1")});
  // The lower bound is taken before the write, so the arrival stamp cannot be earlier.
  const QDateTime before = QDateTime::currentDateTimeUtc();
  peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  ASSERT_TRUE(WaitFor([&] { return session.FrameCount() == 1; }));
  // The stamp is written as the KISS decoder writes the capture's stamps,
  // whatever the locale's time separator.
  const QString stamp = QString::fromStdString(session.Store().record(1).TimeStamp);
  // A colon must appear between the time fields even if the locale uses another separator.
  const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} UTC$"));
  EXPECT_TRUE(shape.match(stamp).hasMatch()) << stamp.toStdString();
  // Dropping " UTC" and putting T at index 10 turns "2016-08-26 14:05:09.250 UTC" into
  // "2016-08-26T14:05:09.250" for the ISO parser.
  QString iso = stamp.chopped(4);
  iso.replace(10, 1, QLatin1Char('T'));
  const QDateTime arrived = QDateTime::fromString(iso, Qt::ISODateWithMs);
  ASSERT_TRUE(arrived.isValid()) << iso.toStdString();
  // The parsed time carries no zone, so it is rebuilt as UTC to compare it with the UTC bounds.
  const QDateTime arrivedUtc(arrived.date(), arrived.time(), QTimeZone::utc());
  EXPECT_GE(arrivedUtc, before);
  EXPECT_LE(arrivedUtc, QDateTime::currentDateTimeUtc());
}

}  // namespace
}  // namespace qz7rv
