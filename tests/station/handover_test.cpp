// Two recorders of one KISS server capturing into one place, as the window
// and a recorder service do: the one that records is ended in the middle of
// a stream (SIGTERM, SIGKILL, its connection cut), and the other takes over.
// The capture files hold every frame of the stream once, in order.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/kiss_file.h"
#include "support/kiss_fixture.h"
#include "support/recorder_environment.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::Bytes;
using testing::WaitFor;

constexpr const char* kProgram = QZ7RV_STATION_BINARY;

// A KISS server that sends every frame to every client connected, the
// clients in turn first, so that each is ahead of the other now and then.
class StreamServer {
 public:
  StreamServer() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* peer = server_.nextPendingConnection()) peers_.push_back(peer);
    });
  }
  bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  QString Address() const { return "127.0.0.1:" + QString::number(server_.serverPort()); }
  std::size_t Clients() const { return peers_.size(); }
  QTcpSocket* Client(std::size_t i) { return peers_[i]; }

  void Send(int number) {
    const Bytes frame = testing::PairedFends({testing::TelemetryFrame(std::to_string(number) + " 3600 \xC0")});
    for (std::size_t k = 0; k < peers_.size(); ++k) {
      QTcpSocket* peer = peers_[(k + static_cast<std::size_t>(number)) % peers_.size()];
      if (peer->state() != QAbstractSocket::ConnectedState) continue;
      peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
      peer->flush();
    }
  }

 private:
  QTcpServer server_;
  std::vector<QTcpSocket*> peers_;
};

class HandoverTest : public ::testing::Test {
 protected:
  std::unique_ptr<QProcess> StartRecorder(const QString& serverAddress) {
    auto recorder = std::make_unique<QProcess>();
    recorder->setProcessEnvironment(testing::RecorderEnvironment(dir));
    recorder->start(kProgram, {"--record", "--quiet", "--server", serverAddress});
    return recorder;
  }

  // The first channel of every frame of the place's capture files, a day after another.
  std::vector<int> Captured() const {
    const QDir place(dir.filePath("data/qz7rv-decoder"));
    Session s;
    for (const QString& name : place.entryList({"qz7rv-*.kss"}, QDir::Files, QDir::Name)) {
      EXPECT_TRUE(DecodeKissFile(s, QFile::encodeName(place.filePath(name)).toStdString()).ok()) << name.toStdString();
    }
    std::vector<int> values;
    for (int i = 1; i <= s.FrameCount(); ++i) values.push_back(static_cast<int>(s.Store().record(i).Values[0]));
    return values;
  }

  QTemporaryDir dir;
};

// The stream runs at 100 frames a second. The recorder that records is
// ended at frame 200; the other one has been receiving all along, and with
// the next frame takes the file over from its exact end: the frames the
// first had not written yet (it stopped reading) are written, none that it
// wrote is written again. Killed, it may leave a frame cut short in its
// write; the decoder passes over that, and the other writes the frame whole.
// Its connection cut, it lets the file go at once, and once it has
// connected again it is the one that waits.
TEST_F(HandoverTest, TheOtherRecorderTakesOverWithoutLosingOrRepeatingAFrame) {
  enum class End { Terminated, Killed, Disconnected };
  constexpr int kFrames = 800;
  constexpr int kEndAt = 200;
  for (const End end : {End::Terminated, End::Killed, End::Disconnected}) {
    SCOPED_TRACE(static_cast<int>(end));
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    StreamServer server;
    ASSERT_TRUE(server.Listen());
    std::unique_ptr<QProcess> first = StartRecorder(server.Address());
    ASSERT_TRUE(WaitFor([&] { return server.Clients() == 1; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return !QDir(dir.filePath("data/qz7rv-decoder")).entryList({"qz7rv-*.kss"}).isEmpty(); }, 20000));
    std::unique_ptr<QProcess> second = StartRecorder(server.Address());
    QByteArray secondErr;
    ASSERT_TRUE(WaitFor([&] {
      secondErr += second->readAllStandardError();
      return server.Clients() == 2 && secondErr.contains("records and shares");
    }, 20000));
    const QByteArray firstPid = QByteArray::number(first->processId());
    EXPECT_TRUE(secondErr.contains("another program (process " + firstPid + ") records and shares these frames")) << secondErr.toStdString();

    int sent = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
      if (sent == kFrames) return;
      server.Send(++sent);
      if (sent != kEndAt) return;
      switch (end) {
        case End::Terminated: first->terminate(); break;
        case End::Killed: first->kill(); break;
        case End::Disconnected: server.Client(0)->abort(); break;
      }
    });
    pace.start(10);
    ASSERT_TRUE(WaitFor([&] { return sent == kFrames; }, 60000));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<int> captured = Captured();
      return !captured.empty() && captured.back() == kFrames;
    }, 20000));
    if (end == End::Disconnected) {
      // Back after its 5 s, it waits for the other.
      EXPECT_EQ(server.Clients(), 3u);
      QByteArray firstErr = first->readAllStandardError();
      EXPECT_TRUE(firstErr.contains("another program (process " + QByteArray::number(second->processId()) +
                                    ") records and shares these frames"))
          << firstErr.toStdString();
    }
    for (QProcess* recorder : {first.get(), second.get()}) {
      if (recorder->state() == QProcess::NotRunning) continue;
      recorder->terminate();
      ASSERT_TRUE(recorder->waitForFinished(10000));
    }
    secondErr += second->readAllStandardError();
    EXPECT_TRUE(secondErr.contains("took over recording into ")) << secondErr.toStdString();
    EXPECT_FALSE(secondErr.contains("could not be written")) << secondErr.toStdString();
    std::vector<int> all;
    for (int i = 1; i <= kFrames; ++i) all.push_back(i);
    EXPECT_EQ(Captured(), all);
  }
}

}  // namespace
}  // namespace qz7rv
