// The real program, started as a user would start it, with no display.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "model/telemetry.h"
#include "sources/kiss_file.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::Bytes;

struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ProgramRun Start(const QStringList& arguments, const QString& locale = "C", const QString& platform = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  env.insert("LC_ALL", locale);
  env.insert("LANG", locale);
  process.setProcessEnvironment(env);
  process.start(QZ7RV_DECODER_BINARY, arguments);
  ProgramRun run;
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

std::string Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

class ProgramTest : public ::testing::Test {
 protected:
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = dir.filePath(name);
    testing::WriteFile(QFile::encodeName(path).toStdString(), bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(ProgramTest, CsvOfAKissFileBesideIt) {
  // Frame 1 is in detumble mode, so the header carries the derivative captions.
  const QString kss = Write("pass 3.kss", testing::PairedFends({
                                              testing::TimeStampFrame("2016-08-26 14:05:09.123 UTC"),
                                              testing::TelemetryFrame("1 3.7 -120 21.5 -3.25 0 1 0.125 -0.5 0.75 12 -12 1000"),
                                              testing::TelemetryFrame("Z", "OTHER"),
                                              testing::TelemetryFrame("2 3.65 100 20 -4 1 0 1 2 3 0 0 7"),
                                          }));
  const ProgramRun run = Start({"--csv", kss});
  const QString csv = dir.filePath("pass 3.csv");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.toStdString(), (csv + "\n").toStdString());
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(Contents(csv),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
            "Deriv. Mag X;Deriv. Mag Y;Deriv. Mag Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
            "1;3.7;-120;21.5;-3.25;0;1;0.125;-0.5;0.75;12;-12;1000;\r\n"
            "2;3.65;100;20;-4;1;0;1;2;3;0;0;7;\r\n");
}

TEST_F(ProgramTest, CsvOfTwoServerLogsToAGivenFileInADecimalCommaLocale) {
  const QString log1 = Write("a99901.log", testing::ToBytes(testing::TelemetryLine("1 3.5 2 3 4 2 6 7 8 9 10 11 12") + "\n" +
                                                             testing::LogLine("00FF") + "\n"));
  const QString log2 = Write("b99901.log", testing::ToBytes(testing::TelemetryLine("2 -0.25 0 0 0 0 0 0.5 0 0 0 0 0") + "\r\n"));
  const QString out = dir.filePath("table.csv");
  const ProgramRun run = Start({"--csv", "--server-log", "-o", out, log1, log2}, "de_DE.UTF-8");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.toStdString(), (out + "\n").toStdString());
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(Contents(out),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
            "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
            "1;3,5;2;3;4;2;6;7;8;9;10;11;12;\r\n"
            "2;-0,25;0;0;0;0;0;0,5;0;0;0;0;0;\r\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("b99901.csv")));
}

TEST_F(ProgramTest, ProblemsGiveOneLineEachAndTheirExitStatus) {
  const QString good = Write("good.kss", testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")}));
  const QString missing = dir.filePath("missing.kss");
  struct Case {
    QStringList arguments;
    int exitCode;
    QByteArray err;  // the one line on standard error
  };
  const std::vector<Case> cases{
      {{"--csv"}, 2, "qz7rv-decoder: --csv needs at least one FILE\n"},
      {{"--nonsense", good}, 2, "qz7rv-decoder: Unknown option 'nonsense'.\n"},
      {{"-o", "x.csv", good}, 2, "qz7rv-decoder: -o is only for --csv\n"},
      {{"--csv", "-o", dir.filePath("no/such/dir/t.csv"), good},
       1,
       "qz7rv-decoder: " + dir.filePath("no/such/dir/t.csv").toUtf8() + " could not be written\n"},
      // The good file is still read and the table written; the status tells of the loss.
      {{"--csv", missing, good}, 1, "qz7rv-decoder: " + missing.toUtf8() + ": cannot be opened\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = Start(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
  }
  EXPECT_EQ(QByteArray::fromStdString(Contents(dir.filePath("good.csv"))).count("\r\n"), 2);
}

TEST_F(ProgramTest, CsvNeedsNoDisplayPlugin) {
  // With no platform plugin to be had, any attempt at a window would abort.
  const QString kss = Write("p.kss", testing::PairedFends({testing::TelemetryFrame("7 0 0 0 0 1 0 0 0 0 0 0 0")}));
  const ProgramRun run = Start({"--csv", kss}, "C", "nonexistent");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(Contents(dir.filePath("p.csv")).substr(0, 5), "Mode;");
}

TEST_F(ProgramTest, HelpAndVersionNeedNoDisplay) {
  const ProgramRun version = Start({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "qz7rv-decoder 0.2\n");
  const ProgramRun help = Start({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--server-log", "--csv", "-o", "--version", "--record", "--server", "FILE"}) {
    EXPECT_TRUE(help.out.contains(option)) << option;
  }
}

// ---- the headless recorder ----

class RecorderTest : public ProgramTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

  // Starts `qz7rv-decoder --record --server 127.0.0.1:PORT` with no display
  // plugin to be had and its data directory in the test's directory, and
  // takes the server's side of its connection.
  bool StartRecorder() {
    recorder = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "nonexistent");
    env.insert("LC_ALL", "C");
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    recorder->setProcessEnvironment(env);
    recorder->start(QZ7RV_DECODER_BINARY, {"--record", "--server", "127.0.0.1:" + QString::number(server.serverPort())});
    out.clear();
    if (!testing::WaitFor([&] { return server.hasPendingConnections(); }, 20000)) return false;
    peer = server.nextPendingConnection();
    return true;
  }
  void Send(const Bytes& bytes) {
    peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    peer->flush();
  }
  // The recorder's lines so far, each "<time stamp>  <capture path>  <count>".
  QList<QByteArray> Lines() {
    out += recorder->readAllStandardOutput();
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();  // what follows the last line end
    return lines;
  }
  bool WaitForLines(int n) {
    return testing::WaitFor([&] { return Lines().size() >= n; }, 20000);
  }

  QTcpServer server;
  std::unique_ptr<QProcess> recorder;
  QTcpSocket* peer = nullptr;
  QByteArray out;
};

TEST_F(RecorderTest, EveryFrameSurvivesAKillAndACutFrameIsPassedOver) {
  ASSERT_TRUE(StartRecorder());
  constexpr int kFirstRun = 20;
  std::vector<std::string> texts;
  for (int i = 1; i <= kFirstRun + 5; ++i) {
    std::string text = std::to_string(i) + " " + std::to_string(3600 + i) + " -120 21.5";
    if (i % 7 == 0) text += " \xC0\xDB";  // escaped on the wire and in the capture
    texts.push_back(text);
  }
  for (int i = 0; i < kFirstRun; ++i) {
    Bytes bytes = testing::PairedFends({testing::TelemetryFrame(texts[static_cast<std::size_t>(i)])});
    if (i == 3) testing::Append(bytes, testing::PairedFends({testing::TelemetryFrame("99", "DL1ABC")}));  // not ours
    Send(bytes);
  }
  ASSERT_TRUE(WaitForLines(kFirstRun)) << Lines().size();
  // A second for the flush to disk, then the hardest end there is.
  testing::WaitFor([] { return false; }, 1000);
  recorder->kill();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(recorder->readAllStandardError().toStdString(), "");

  std::vector<std::string> stamps;
  QString capture;
  const QList<QByteArray> lines = Lines();
  ASSERT_EQ(lines.size(), kFirstRun);
  for (int i = 0; i < kFirstRun; ++i) {
    const QList<QByteArray> fields = lines[i].split(' ');
    // "YYYY-MM-DD HH:MM:SS.mmm UTC", two blanks, the path, two blanks, the count.
    ASSERT_EQ(fields.size(), 7) << lines[i].toStdString();
    stamps.push_back((fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString());
    capture = QString::fromUtf8(fields[4]);
    EXPECT_EQ(fields[6].toInt(), i + 1);
    EXPECT_EQ(capture, dir.filePath("data/qz7rv-decoder/qz7rv-" + fields[0] + ".kss"));
  }

  const auto decode = [&](Session& s) {
    // A run across UTC midnight writes two files; the last file is the one named last.
    const QString first = dir.filePath("data/qz7rv-decoder/qz7rv-" + QString::fromStdString(stamps.front().substr(0, 10)) + ".kss");
    ASSERT_TRUE(DecodeKissFile(s, QFile::encodeName(first).toStdString()).ok());
    if (first != capture) {
      ASSERT_TRUE(DecodeKissFile(s, QFile::encodeName(capture).toStdString()).ok());
    }
  };
  {
    Session s;
    decode(s);
    ASSERT_EQ(s.FrameCount, kFirstRun);
    for (int i = 1; i <= kFirstRun; ++i) {
      EXPECT_EQ(s.Store.record(i).Values[0], i);
      EXPECT_EQ(s.Store.record(i).Values[1], 3600 + i);
      EXPECT_EQ(s.Store.record(i).TimeStamp, stamps[static_cast<std::size_t>(i - 1)]);
    }
  }

  // As though the kill had come during the last write: the file ends within
  // the last frame. The next run appends behind it.
  {
    QFile file(capture);
    ASSERT_TRUE(file.resize(file.size() - 50));
  }
  ASSERT_TRUE(StartRecorder());
  for (int i = kFirstRun; i < kFirstRun + 5; ++i) Send(testing::PairedFends({testing::TelemetryFrame(texts[static_cast<std::size_t>(i)])}));
  ASSERT_TRUE(WaitForLines(5));
  for (const QByteArray& line : Lines()) {
    const QList<QByteArray> fields = line.split(' ');
    ASSERT_EQ(fields.size(), 7) << line.toStdString();
    stamps.push_back((fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString());
    capture = QString::fromUtf8(fields[4]);
  }
  EXPECT_TRUE(Lines().back().endsWith("  5"));
  // SIGTERM: flushed, closed, exit status 0.
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(recorder->exitCode(), 0);
  EXPECT_EQ(recorder->readAllStandardError().toStdString(), "");

  Session s;
  decode(s);
  ASSERT_EQ(s.FrameCount, kFirstRun - 1 + 5);  // frame 20 was cut and is gone; nothing else
  for (int k = 1; k <= s.FrameCount; ++k) {
    const int sent = k < kFirstRun ? k : k + 1;
    EXPECT_EQ(s.Store.record(k).Values[0], sent) << k;
    EXPECT_EQ(s.Store.record(k).Values[1], 3600 + sent) << k;
    EXPECT_EQ(s.Store.record(k).TimeStamp, stamps[static_cast<std::size_t>(sent - 1)]) << k;
  }
}

TEST_F(ProgramTest, RecorderWithoutAServerOrWithBadArgumentsEndsWithTwo) {
  const QString conf = QFileInfo(QZ7RV_DECODER_BINARY).absolutePath() + "/conf.ini";
  if (QFile::exists(conf)) GTEST_SKIP() << conf.toStdString() << " may name a server";
  const ProgramRun none = Start({"--record"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err.toStdString(), "qz7rv-decoder: no TCP server configured (give --server HOST:PORT, or TCP_SERVER and "
                                    "TCP_PORT in " + conf.toStdString() + ")\n");
  EXPECT_EQ(none.out.toStdString(), "");
  const ProgramRun bad = Start({"--record", "--server", "relay"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err.toStdString(), "qz7rv-decoder: --server needs HOST:PORT with a port from 1 to 65535\n");
}

}  // namespace
}  // namespace qz7rv
