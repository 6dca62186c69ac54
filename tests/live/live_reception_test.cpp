// Live reception against a local KISS server: the capture file, the full
// store, the day change, the reconnect and the settings that turn them off.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "capture/capture_file.h"
#include "decoders/kiss.h"
#include "decoders/kiss_file.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "live/live_reception.h"
#include "live/tcp_frame_client.h"
#include "support/kiss_fixture.h"
#include "support/session_test_seam.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::Bytes;
using testing::WaitFor;
namespace fx = qz7rv::testing;

// UTC 2026-12-12 23:59:59.900, read as local time in UTC.
const QDateTime kBeforeMidnight(QDate(2026, 12, 12), QTime(23, 59, 59, 900));
// Must equal kBeforeMidnight as milliseconds since the epoch: the expected capture bytes are built
// from this value while the clock reports kBeforeMidnight, so changing one without the other
// breaks the byte-for-byte comparison.
constexpr std::int64_t kBeforeMidnightMs = 1797119999900;

// Reads a whole file as raw bytes; a file that cannot be opened yields empty bytes rather than an
// error.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a local KISS server on a free port, a client aimed at it, a LiveReception
// capturing into a fresh temporary directory, and a list of every status message said.
class LiveReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, which serverPort reads back so the client and
    // later re-listens use the same one.
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    port_ = server_.serverPort();
    client_.SetRemoteHost(QStringLiteral("127.0.0.1"));
    client_.SetRemotePort(port_);
    // The captures subdirectory does not exist yet; tests check whether Start creates it or leaves
    // it absent.
    live_.SetCaptureDirectory(Native(dir_.filePath("captures")));
    // Shortened from the default so the reconnect tests finish quickly; the status text then reads
    // "in 0.05 s".
    live_.SetReconnectDelay(std::chrono::milliseconds(50));
    // Tests compare this list exactly, so any extra status message fails them.
    QObject::connect(&live_, &LiveReception::statusMessage, [this](const QString& m) { messages_.push_back(m.toStdString()); });
  }

  // Gives the path as local 8-bit file name bytes, matching the std::string paths LiveReception
  // reports.
  static std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

  // Starts and takes the server's side of the connection.
  QTcpSocket* StartAndAccept() {
    // Start returns false when it cannot begin, as with no server configured; the caller then gets
    // null.
    if (!live_.Start()) return nullptr;
    return Accept();
  }
  QTcpSocket* Accept() {
    // Waits for both sides, the server's pending connection and the client's connected state, so
    // Send starts from a settled connection.
    if (!WaitFor([&] { return server_.hasPendingConnections(); })) return nullptr;
    QTcpSocket* peer = server_.nextPendingConnection();
    if (!WaitFor([&] { return client_.State() == kStateConnected; })) return nullptr;
    return peer;
  }
  // Sends and waits until the client has taken every byte.
  bool Send(QTcpSocket* peer, const Bytes& bytes) {
    // The target is taken before writing; bytesReceived is cumulative over the whole client, so
    // the wait uses >= against the old count plus this batch.
    const auto target = client_.Counts().bytesReceived + static_cast<std::int64_t>(bytes.size());
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer->flush();
    return WaitFor([&] { return client_.Counts().bytesReceived >= target; });
  }

  // The clock tests move: local time in UTC, so local and UTC agree.
  QDateTime now_ = kBeforeMidnight;
  // QTemporaryDir removes its tree when destroyed, so captures never outlive the test.
  QTemporaryDir dir_;
  Session session_;
  // Members are built in declaration order: now_ and session_ must exist before client_, whose
  // clock lambda reads now_ at every call, so tests move time by assigning now_.
  TcpFrameClient client_{session_, UtcClock([this] { return LocalClockReading{now_, {TimeZoneReading::kStandard, 0, 0, 0}}; },
                                            QLatin1Char(':'))};
  // Declared after client_ and session_ because it holds onto both; destruction runs in reverse,
  // so it goes before them.
  LiveReception live_{client_, &session_};
  // Destroyed first, closing the server's sockets before the reception and client go.
  QTcpServer server_;
  quint16 port_ = 0;
  std::vector<std::string> messages_;
};

TEST_F(LiveReceptionTest, CaptureHoldsEveryFrameAsReceivedAndReadsBackAsTheLiveStore) {
  // An earlier input path, to show that Start replaces it with the capture file.
  session_.SetCurrentInputPath("/data/pass_2000.kss");  // a file loaded before
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  const std::string path = Native(dir_.filePath("captures/qz7rv-2026-12-12.kss"));
  // Today's file is there at once, and the exports go beside it.
  EXPECT_EQ(live_.CapturePath(), path);
  EXPECT_EQ(session_.CurrentInputPath(), path);
  EXPECT_TRUE(std::filesystem::exists(path));

  const Bytes plain = fx::TelemetryFrame("1 3700 -120 21.5 -3.25 1 0 0.125 -0.5 0.75 12 -12 7");
  // Holds the two bytes KISS must escape inside a frame, so the capture and the re-read are tested
  // on escaped data.
  const Bytes escaped = fx::TelemetryFrame("2 \xC0 3 \xDB 4 1");
  // Made with a non-zero command byte; the expected capture below sets that byte to 0.
  const Bytes port1 = fx::TelemetryFrame("3 3650 1", "QZ7RV", 2, 0x10);
  std::vector<std::int64_t> sentAt;
  std::vector<QString> printed;
  // Records stamp, path and running count for each captured frame.
  QObject::connect(&live_, &LiveReception::frameCaptured, [&](const QString& stamp, const QString& p, qint64 n) {
    printed.push_back(stamp + "|" + p + "|" + QString::number(n));
  });
  ASSERT_TRUE(Send(peer, fx::PairedFends({plain})));
  // The next batch is stamped 37 ms later, so its capture stamp is kBeforeMidnightMs + 37.
  now_ = now_.addMSecs(37);
  // Another station's frame and a time-stamp frame from the server are not the satellite's.
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("9", "DL1ABC"), fx::MillisecondTimeStampFrame(5), escaped})));
  now_ = now_.addMSecs(1);
  // Sent with SharedFends framing, yet the expected bytes below use PairedFends, so the capture
  // writes its own framing around the frame content.
  ASSERT_TRUE(Send(peer, fx::SharedFends({port1})));
  // Three: plain, escaped and port1; the other station's frame and the server's stamp frame are
  // neither stored nor captured.
  ASSERT_EQ(session_.FrameCount(), 3);
  EXPECT_EQ(live_.framesCaptured(), 3);

  // Byte for byte: a time-stamp frame with the arrival, then the frame as command 0.
  Bytes expected;
  Bytes asData = port1;
  // The captured copy carries command 0 whatever command byte arrived.
  asData[0] = 0;
  fx::Append(expected, fx::PairedFends({fx::MillisecondTimeStampFrame(kBeforeMidnightMs), plain}));
  fx::Append(expected, fx::PairedFends({fx::MillisecondTimeStampFrame(kBeforeMidnightMs + 37), escaped}));
  fx::Append(expected, fx::PairedFends({fx::MillisecondTimeStampFrame(kBeforeMidnightMs + 38), asData}));
  EXPECT_EQ(ReadAll(path), expected);
  // The first frame came at 23:59:59.900 and is the file's first (count 1); the third came 37 + 1
  // ms later, giving .938 and count 3.
  EXPECT_EQ(printed[0].toStdString(), "2026-12-12 23:59:59.900 UTC|" + path + "|1");
  EXPECT_EQ(printed[2].toStdString(), "2026-12-12 23:59:59.938 UTC|" + path + "|3");

  // Read back as "Open KISS File" reads it: the live store, stamps included.
  Session reread;
  // Decoded into a separate session so its records can be set against the live store.
  ASSERT_TRUE(DecodeKissFile(reread, path).ok());
  ASSERT_EQ(reread.FrameCount(), session_.FrameCount());
  // Records are numbered from 1.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(reread.Store().record(i).TimeStamp, session_.Store().record(i).TimeStamp) << i;
    EXPECT_EQ(reread.Store().record(i).Values, session_.Store().record(i).Values) << i;
  }
  EXPECT_EQ(session_.Store().record(1).TimeStamp, "2026-12-12 23:59:59.900 UTC");
  EXPECT_EQ(reread.PayloadLog(), session_.PayloadLog());
  // The normal path says nothing.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LiveReceptionTest, FullStoreStillCapturesAndSaysWhere) {
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  // Leaves room for exactly one more frame in the store.
  testing::StoreFramesUpTo(session_, kMaxFrames - 1);
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")})));
  EXPECT_EQ(session_.FrameCount(), kMaxFrames);
  EXPECT_EQ(live_.framesCaptured(), 3);
  // Of three frames, the first fills the store and the other two are dropped from it, yet all
  // three reach the capture.
  EXPECT_EQ(client_.Counts().droppedStoreFull, 2);
  const std::string path = live_.CapturePath();
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_.back(), "frame store full (10000 frames); recording to " + path);

  Session reread;
  ASSERT_TRUE(DecodeKissFile(reread, path).ok());
  ASSERT_EQ(reread.FrameCount(), 3);
  // Record 3 was never in the live store but is in the capture.
  EXPECT_EQ(reread.Store().record(3).Values[0], 3);
}

TEST_F(LiveReceptionTest, ANewUtcDayStartsANewFile) {
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1")})));
  // 900 + 99 ms is still the same UTC day.
  now_ = now_.addMSecs(99);  // 23:59:59.999
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("2")})));
  // The first frame of a new UTC day opens a new file, and the session's input path follows it.
  now_ = now_.addMSecs(1);  // 00:00:00.000 of the next day
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("3")})));
  const std::string first = Native(dir_.filePath("captures/qz7rv-2026-12-12.kss"));
  const std::string second = Native(dir_.filePath("captures/qz7rv-2026-12-13.kss"));
  EXPECT_EQ(live_.CapturePath(), second);
  EXPECT_EQ(session_.CurrentInputPath(), second);
  EXPECT_EQ(session_.FrameCount(), 3);  // the store goes on across the day

  Session a;
  ASSERT_TRUE(DecodeKissFile(a, first).ok());
  ASSERT_EQ(a.FrameCount(), 2);
  // The .999 frame stays in the first day's file.
  EXPECT_EQ(a.Store().record(2).TimeStamp, "2026-12-12 23:59:59.999 UTC");
  Session b;
  ASSERT_TRUE(DecodeKissFile(b, second).ok());
  ASSERT_EQ(b.FrameCount(), 1);
  EXPECT_EQ(b.Store().record(1).TimeStamp, "2026-12-13 00:00:00.000 UTC");
  EXPECT_EQ(b.Store().record(1).Values[0], 3);
}

TEST_F(LiveReceptionTest, ReconnectsWhenTheServerGoesAndComesBack) {
  // The default delay, against which the shortened fixture delay is set.
  EXPECT_EQ(LiveReception::kReconnectDelay, std::chrono::milliseconds(5000));
  {
    // A second client, never started, just to read the text built from its host and port under the
    // default delay.
    TcpFrameClient other{UtcClock()};
    other.SetRemoteHost(QStringLiteral("relay"));
    other.SetRemotePort(8001);
    const LiveReception defaults(other, nullptr);
    EXPECT_EQ(defaults.ReconnectingText().toStdString(), "reconnecting to relay:8001 in 5 s");
  }
  int lost = 0;
  QObject::connect(&live_, &LiveReception::connectionLost, [&] { ++lost; });

  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2")})));

  // The server hangs up, with a frame and half of another still on the way.
  const Bytes half = fx::PairedFends({fx::TelemetryFrame("99")});
  Bytes last = fx::PairedFends({fx::TelemetryFrame("3")});
  // Appends the first 30 bytes of a framed frame, an unfinished frame the server never completes.
  last.insert(last.end(), half.begin(), half.begin() + 30);
  peer->write(reinterpret_cast<const char*>(last.data()), static_cast<qint64>(last.size()));
  peer->disconnectFromHost();
  // Built from the fixture's 50 ms delay.
  const std::string reconnecting = "reconnecting to 127.0.0.1:" + std::to_string(port_) + " in 0.05 s";
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_.back(), reconnecting);
  // Frame 3 arrived whole before the hang-up; the unfinished one is not stored.
  EXPECT_EQ(session_.FrameCount(), 3);
  EXPECT_EQ(lost, 1);

  // The new connection goes on from record 4; the half frame is not joined to anything.
  QTcpSocket* again = Accept();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(Send(again, fx::PairedFends({fx::TelemetryFrame("4")})));
  ASSERT_EQ(session_.FrameCount(), 4);
  EXPECT_EQ(session_.Store().record(4).Values[0], 4);

  // The server goes away altogether: every attempt is refused, and retried.
  again->disconnectFromHost();
  // With nothing listening, each attempt is refused; lost reaching 4 shows each refusal is told
  // and followed by another attempt.
  server_.close();
  ASSERT_TRUE(WaitFor([&] { return lost >= 4; }));
  EXPECT_EQ(messages_.back(), reconnecting);
  // It comes back on the same port.
  ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, port_));
  QTcpSocket* back = Accept();
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(Send(back, fx::PairedFends({fx::TelemetryFrame("5")})));
  EXPECT_EQ(session_.FrameCount(), 5);

  // The capture holds every frame of every connection.
  Session reread;
  ASSERT_TRUE(DecodeKissFile(reread, live_.CapturePath()).ok());
  ASSERT_EQ(reread.FrameCount(), 5);
  // One capture file holds all five frames across three connections, in order.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(reread.Store().record(i).Values[0], i);

  // Stopping ends the retries: every one goes through the reconnect timer.
  live_.Stop();
  back->disconnectFromHost();
  // Taken after Stop, so any later message would show a retry still going.
  const auto said = messages_.size();
  ASSERT_TRUE(WaitFor([&] { return back->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(live_.reconnectTimer().isActive());
  EXPECT_EQ(messages_.size(), said);
  EXPECT_EQ(client_.State(), kStateClosed);
}

TEST_F(LiveReceptionTest, ReconnectOffKeepsTheSingleAttempt) {
  // With reconnect off, the client stays in the peer-closing state after the loss and no timer
  // starts.
  live_.SetReconnect(false);
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  int lost = 0;
  QObject::connect(&live_, &LiveReception::connectionLost, [&] { ++lost; });
  peer->disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return client_.State() == kStatePeerClosing; }));
  // A retry would be set going where the loss is told.
  ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
  EXPECT_FALSE(live_.reconnectTimer().isActive());
  // No second connection was attempted.
  EXPECT_FALSE(server_.hasPendingConnections());
  EXPECT_EQ(client_.State(), kStatePeerClosing);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LiveReceptionTest, CaptureOffWritesNoFileAndNamesNoInput) {
  live_.SetCaptureEnabled(false);
  // Shows that Start clears the input path when nothing is captured, instead of keeping the
  // earlier file.
  session_.SetCurrentInputPath("/data/pass_2000.kss");
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  EXPECT_TRUE(session_.CurrentInputPath().empty());
  EXPECT_TRUE(live_.CapturePath().empty());
  testing::StoreFramesUpTo(session_, kMaxFrames - 1);
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2")})));
  EXPECT_EQ(session_.FrameCount(), kMaxFrames);
  EXPECT_EQ(live_.framesCaptured(), 0);
  EXPECT_FALSE(std::filesystem::exists(Native(dir_.filePath("captures"))));
  // The full-store message names no capture file when capture is off.
  EXPECT_EQ(messages_, std::vector<std::string>{"frame store full (10000 frames)"});
}

TEST_F(LiveReceptionTest, ACaptureThatCannotBeWrittenIsSaidOnceAndReceptionGoesOn) {
  // A regular file named plain makes plain/captures impossible to create, which gives the "Not a
  // directory" reason.
  std::ofstream(Native(dir_.filePath("plain"))) << "x";
  live_.SetCaptureDirectory(Native(dir_.filePath("plain/captures")));
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  const std::string said = "capture file not written: " + Native(dir_.filePath("plain/captures/qz7rv-2026-12-12.kss"));
  // Compared by prefix, since the system's reason follows the path.
  EXPECT_EQ(messages_[0].substr(0, said.size()), said) << messages_[0];
  EXPECT_NE(messages_[0].find("Not a directory"), std::string::npos) << messages_[0];
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2")})));
  EXPECT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(live_.framesCaptured(), 0);
  // Still one message after frames arrived: the failure is said once, not once per frame.
  EXPECT_EQ(messages_.size(), 1u);
}

// A second capturer of the same file (a recorder has it) writes nothing
// into it, says plainly who records, and shows every frame all the same;
// once the file is free, it takes over from the end of what the recorder
// wrote. The frames taken meanwhile were the recorder's to write: none of
// them is counted as lost, none is written twice.
TEST_F(LiveReceptionTest, AFileAnotherCapturerHasIsLeftToItAndTakenOverFromItsEnd) {
  const std::string path = Native(dir_.filePath("captures/qz7rv-2026-12-12.kss"));
  // The recorder runs in this same process, so the process number said is this program's own.
  auto recorder = std::make_unique<SharedCapture>(Native(dir_.filePath("captures")));
  // Writes one frame into the shared file with the stamp kBeforeMidnightMs; the callback is given
  // nothing to do.
  const auto record = [&](int i) { return recorder->Take(fx::TelemetryFrame(std::to_string(i)), kBeforeMidnightMs, [](std::int64_t) {}); };
  // Recording frame 0 first makes the recorder hold the file before Start tries to open it.
  ASSERT_TRUE(record(0)) << recorder->File().Error();
  QTcpSocket* peer = StartAndAccept();
  ASSERT_NE(peer, nullptr);
  const std::string pid = std::to_string(QCoreApplication::applicationPid());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "another program (process " + pid + ") records and shares these frames (" + path +
                              "); this program takes over when it ends");
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")})));
  // The recorder writes frames 1 to 3 itself, while the reception only shows them.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(record(i));
  EXPECT_EQ(session_.FrameCount(), 3);
  EXPECT_EQ(live_.framesCaptured(), 0);
  EXPECT_EQ(messages_.size(), 1u);
  // Reports the process holding the file, and 0 once this program has it.
  EXPECT_EQ(live_.capturedElsewhereBy(), QCoreApplication::applicationPid());

  // Release followed by destruction frees the file for the next frame to take over.
  recorder->Release([](std::int64_t) {});
  recorder.reset();
  ASSERT_TRUE(Send(peer, fx::PairedFends({fx::TelemetryFrame("4"), fx::TelemetryFrame("5")})));
  // Only frames 4 and 5 are this program's captures; 1 to 3 are not counted lost.
  EXPECT_EQ(live_.framesCaptured(), 2);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1], "took over recording into " + path + " from process " + pid);
  EXPECT_EQ(live_.capturedElsewhereBy(), 0);
  live_.Stop();
  EXPECT_EQ(messages_.size(), 2u);  // nothing lost to tell
  Session read;
  ASSERT_TRUE(DecodeKissFile(read, path).ok());
  // Frames 0 to 5 follow in order, each once: the recorder's then this program's, from the end of
  // the file.
  ASSERT_EQ(read.FrameCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read.Store().record(i + 1).Values[0], i);
}

TEST_F(LiveReceptionTest, NoServerChangesNothing) {
  // Port 0 counts as no server configured.
  client_.SetRemotePort(0);
  testing::StoreFramesUpTo(session_, 7);
  session_.SetCurrentInputPath("/data/pass_2000.kss");
  EXPECT_FALSE(live_.Start());
  EXPECT_FALSE(live_.active());
  EXPECT_EQ(messages_, std::vector<std::string>{"no TCP server configured"});
  EXPECT_EQ(session_.FrameCount(), 7);
  EXPECT_EQ(session_.CurrentInputPath(), "/data/pass_2000.kss");
  // A failed Start creates no capture directory.
  EXPECT_FALSE(std::filesystem::exists(Native(dir_.filePath("captures"))));
}

TEST(LiveRecorderTest, WithoutAStoreEveryFrameIsCaptured) {
  // The recorder's client stores nothing, so there is no 10000-frame limit.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTemporaryDir dir;
  // Given no session, this client stores nothing, so its frames never hit the store limit.
  TcpFrameClient client{UtcClock()};
  client.SetRemoteHost(QStringLiteral("127.0.0.1"));
  client.SetRemotePort(server.serverPort());
  LiveReception live(client, nullptr);
  live.SetCaptureDirectory(QFile::encodeName(dir.path()).toStdString());
  ASSERT_TRUE(live.Start());
  ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  Bytes burst;
  // Five beyond the store's limit, to show capture goes past it.
  constexpr int kFrames = kMaxFrames + 5;
  for (int i = 1; i <= kFrames; ++i) fx::Append(burst, fx::PairedFends({fx::TelemetryFrame(std::to_string(i))}));
  peer->write(reinterpret_cast<const char*>(burst.data()), static_cast<qint64>(burst.size()));
  // A longer wait for the whole burst.
  ASSERT_TRUE(WaitFor([&] { return live.framesCaptured() == kFrames; }, 20000));
  EXPECT_EQ(client.Counts().stored, 0);
  live.Stop();
  // Beyond what one load can hold: counted with the de-framer.
  const Bytes captured = ReadAll(live.CapturePath());
  KissDeframer deframer;
  int telemetry = 0;
  int stamps = 0;
  deframer.Feed(captured, [&](std::span<const std::uint8_t> frame, bool) {
    const FrameKind kind = ClassifyFrame(frame);
    if (kind == FrameKind::Telemetry) {
      ++telemetry;
      // Frames arrive in order, so the first payload byte is the first digit of the running count.
      EXPECT_EQ(frame[kPayloadOffset], static_cast<std::uint8_t>(std::to_string(telemetry)[0]));
    }
    if (kind == FrameKind::TimeStamp) ++stamps;
    return true;
  });
  EXPECT_EQ(telemetry, kFrames);
  // Every captured telemetry frame is preceded by its own stamp frame.
  EXPECT_EQ(stamps, kFrames);
}

}  // namespace
}  // namespace qz7rv
