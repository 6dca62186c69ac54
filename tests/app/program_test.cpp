// The real program, started as a user would start it, with no display.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "program_version.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"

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
      {{"--nonsense", good}, 2, "qz7rv-decoder: unknown option --nonsense\n"},
      {{"-dash.kss"}, 2, "qz7rv-decoder: unknown option -dash.kss\n"},
      {{"-o", "x.csv", good}, 2, "qz7rv-decoder: -o is only for --csv\n"},
      {{"--csv", "-o", dir.filePath("no/such/dir/t.csv"), good},
       1,
       "qz7rv-decoder: " + dir.filePath("no/such/dir/t.csv").toUtf8() + " could not be written\n"},
      // The good file is still read and the table written; the status tells of the loss.
      {{"--csv", missing, good}, 1, "qz7rv-decoder: " + missing.toUtf8() + ": cannot be opened (No such file or directory)\n"},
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
  EXPECT_EQ(version.out, QByteArray("qz7rv-decoder ") + kProgramVersion + "\n");
  const ProgramRun help = Start({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--server-log", "--csv", "-o", "--version", "FILE"}) {
    EXPECT_TRUE(help.out.contains(option)) << option;
  }
  // Where the settings are read from, in the order they are tried.
  const qsizetype user = help.out.indexOf("$XDG_CONFIG_HOME/qz7rv-decoder/conf.ini");
  const qsizetype beside = help.out.indexOf("conf.ini beside the program file");
  const qsizetype system = help.out.indexOf("qz7rv-decoder/conf.ini in each of $XDG_CONFIG_DIRS (default /etc/xdg)");
  EXPECT_TRUE(user >= 0 && user < beside && beside < system) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("pictures directory"));
}

}  // namespace
}  // namespace qz7rv
