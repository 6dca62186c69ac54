// The real programs, started as a user would start them, with no display.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "program_version.h"
#include "decoders/kiss_file.h"
#include "submit/outage_notice.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/recorder_environment.h"
#include "support/server_log_fixture.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using testing::Bytes;

// The command line's and the station's program; the window's takes the same
// batch and station arguments (BothProgramsWriteTheSameTable).
constexpr const char* kProgram = QZ7RV_STATION_BINARY;

struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  quint16 statusPort = 0;
};

ProgramRun Start(const QStringList& arguments, const QString& locale = "C", const QString& platform = {},
                 const QByteArray& standardInput = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  env.insert("LC_ALL", locale);
  env.insert("LANG", locale);
  process.setProcessEnvironment(env);
  process.start(kProgram, arguments);
  process.write(standardInput);
  process.closeWriteChannel();
  ProgramRun run;
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

struct RawRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program started with its standard descriptors as `arrange` leaves
// them in the child just before the program starts, its standard error in
// `errPath`; the exit status, or 128 + the signal that ended it.
int StartArranged(const std::vector<std::string>& arguments, const std::string& errPath,
                  const std::function<bool()>& arrange, const std::string& directory = {}) {
  std::vector<std::string> all{kProgram};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    ::close(err);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(122);
    if (!arrange()) ::_exit(123);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("LC_ALL", "C", 1);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program started with argument bytes exactly as given; its standard
// output and error land in files of `scratch`, its standard input is empty.
RawRun StartRaw(const std::vector<std::string>& arguments, const std::string& scratch) {
  const std::string outPath = scratch + "/.stdout";
  const std::string errPath = scratch + "/.stderr";
  RawRun run;
  run.exitCode = StartArranged(arguments, errPath, [&outPath] {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    return out >= 0 && in >= 0 && ::dup2(out, 1) >= 0 && ::dup2(in, 0) >= 0;
  });
  run.out = ReadAllOf(outPath);
  run.err = ReadAllOf(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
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
    QByteArray err;  // one line on standard error per problem
  };
  const std::vector<Case> cases{
      {{"--csv"}, 2, "qz7rv: --csv needs at least one FILE\n"},
      {{"--nonsense", good}, 2, "qz7rv: unknown option --nonsense\n"},
      {{"-dash.kss"}, 2, "qz7rv: unknown option -dash.kss\n"},
      {{"-o", "x.csv", good}, 2, "qz7rv: -o is only for --csv\n"},
      {{"--csv", "-o", dir.filePath("no/such/dir/t.csv"), good},
       1,
       "qz7rv: " + dir.filePath("no/such/dir/t.csv").toUtf8() + ": cannot be written (No such file or directory)\n"},
      // The good file is still read, but a table without the missing one's
      // frames would pass for the whole: none is written.
      {{"--csv", missing, good},
       1,
       "qz7rv: " + missing.toUtf8() + ": cannot be opened (No such file or directory)\n" +
           "qz7rv: " + dir.filePath("good.csv").toUtf8() + ": not written, as an input file could not be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = Start(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(run.out.toStdString(), "");
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("good.csv")));
}

// Input files are only ever read, and a run that fails leaves every earlier
// output as it was.
TEST_F(ProgramTest, NothingTheUserHasIsReplacedOrDamaged) {
  const Bytes kiss = testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")});
  const std::string earlierTable = "Mode;Battery;\r\n1;2;\r\n3;4;\r\n";
  const QString keep = dir.filePath("keep.csv");
  const QString a = Write("a.kss", kiss);
  const QString recCsv = Write("rec.csv", kiss);  // a KISS file with an unlucky name
  const QString log = Write("x.log", testing::ToBytes(testing::TelemetryLine("1") + "\n"));
  const QString table = dir.filePath("table.csv");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
  const QString fifo = dir.filePath("pass.kss");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // A writer that never closes: opening the FIFO would wait for ever.
  const int fifoWriter = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoWriter, 0);
  // The file after the FIFO has a frame too short to store, so that its
  // "skipped" line shows that it was read.
  Bytes shortFrame = testing::TelemetryFrame("1");
  shortFrame.resize(40);
  const QString next = Write("next.kss", testing::PairedFends({testing::TelemetryFrame("2"), shortFrame}));

  struct Case {
    const char* what;
    QStringList arguments;
    QByteArray err;
  };
  const std::vector<Case> cases{
      {"a missing input keeps an earlier table byte for byte",
       {"--csv", "-o", keep, dir.filePath("missing.kss")},
       "qz7rv: " + dir.filePath("missing.kss").toUtf8() + ": cannot be opened (No such file or directory)\n" +
           "qz7rv: " + keep.toUtf8() + ": not written, as an input file could not be read\n"},
      {"-o naming the input", {"--csv", "-o", a, a}, "qz7rv: " + a.toUtf8() + ": is the input file\n"},
      {"-o naming the input by another spelling",
       {"--csv", "-o", dir.path() + "/./a.kss", a},
       "qz7rv: " + dir.path().toUtf8() + "/./a.kss: is the input file\n"},
      {"a KISS file named rec.csv, no -o", {"--csv", recCsv}, "qz7rv: " + recCsv.toUtf8() + ": is the input file\n"},
      {"a server log as its own output", {"--csv", "--server-log", "-o", log, log}, "qz7rv: " + log.toUtf8() + ": is the input file\n"},
      {"-o naming a directory", {"--csv", "-o", dir.filePath("folder.csv"), a},
       "qz7rv: " + dir.filePath("folder.csv").toUtf8() + ": not a regular file\n"},
      {"a FIFO input is refused at once and the next file still read",
       {"--csv", "-o", keep, fifo, next},
       "qz7rv: " + fifo.toUtf8() + ": not a regular file\n" + "qz7rv: " + next.toUtf8() +
           ": 1 frame skipped\n" + "qz7rv: " + keep.toUtf8() + ": not written, as an input file could not be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(QFile::encodeName(keep).toStdString(), testing::ToBytes(earlierTable));
    const ProgramRun run = Start(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(run.out.toStdString(), "");
    EXPECT_EQ(Contents(keep), earlierTable);
    EXPECT_EQ(Contents(a), std::string(kiss.begin(), kiss.end()));
    EXPECT_EQ(Contents(recCsv), std::string(kiss.begin(), kiss.end()));
    EXPECT_EQ(Contents(log), testing::TelemetryLine("1") + "\n");
    EXPECT_TRUE(QDir(dir.filePath("folder.csv")).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
  }
  ::close(fifoWriter);

  // As root, -o naming a copy of /dev/null or /dev/full once replaced the node.
  if (::geteuid() == 0) {
    const QString node = dir.filePath("null.csv");
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    const ProgramRun run = Start({"--csv", "-o", node, a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(), ("qz7rv: " + node + ": not a regular file\n").toStdString());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

TEST_F(ProgramTest, StandardInputAndStandardOutput) {
  const Bytes kiss = testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")});
  const std::string log = testing::TelemetryLine("6 0 0 0 0 1") + "\n";
  const std::string header =
      "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
      "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n";
  const QString a = Write("a.kss", kiss);
  const QString out = dir.filePath("out.csv");
  struct Case {
    const char* what;
    QStringList arguments;
    std::string input;   // standard input
    std::string out;     // standard output
    std::string table;   // what out.csv holds afterwards ("<missing>": none)
  };
  const std::vector<Case> cases{
      {"-o - writes the table to standard output and nothing else", {"--csv", "-o", "-", a}, "", header + "5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n", "<missing>"},
      {"- reads a KISS stream; its table goes to standard output", {"--csv", "-"}, std::string(kiss.begin(), kiss.end()),
       header + "5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n", "<missing>"},
      {"- reads a server log with --server-log", {"--csv", "--server-log", "-o", out, "-"}, log, (out + "\n").toStdString(),
       header + "6;0;0;0;0;1;0;0;0;0;0;0;0;\r\n"},
      {"- among files", {"--csv", "-o", out, a, "-"}, std::string(kiss.begin(), kiss.end()), (out + "\n").toStdString(),
       header + "5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(out);
    const ProgramRun run = Start(c.arguments, "C", {}, QByteArray::fromStdString(c.input));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.toStdString(), "");
    EXPECT_EQ(run.out.toStdString(), c.out);
    EXPECT_EQ(Contents(out), c.table);
  }
}

// A run ended by SIGTERM or SIGINT leaves no temporary file and the earlier
// table whole. The run here is reading its standard input when the signal
// comes: more is written than a pipe holds, so once it is all written the
// program has been reading for a while.
TEST_F(ProgramTest, SignalEndsARunCleanly) {
  std::vector<Bytes> frames(2000, testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0"));
  const Bytes kiss = testing::PairedFends(frames);
  ASSERT_GT(kiss.size(), 2u * 65536u);
  const std::string earlierTable = "Mode;Battery;\r\n1;2;\r\n";
  const QString keep = dir.filePath("keep.csv");
  for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal));
    testing::WriteFile(QFile::encodeName(keep).toStdString(), testing::ToBytes(earlierTable));
    QProcess process;
    process.setChildProcessModifier([] {
      const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &noCore);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(kProgram, {"--csv", "-o", keep, "-"});
    ASSERT_TRUE(process.waitForStarted());
    process.write(reinterpret_cast<const char*>(kiss.data()), static_cast<qint64>(kiss.size()));
    while (process.bytesToWrite() > 0 && process.state() == QProcess::Running) process.waitForBytesWritten(1000);
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), signal);
    EXPECT_EQ(Contents(keep), earlierTable);
    EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
  }
}

// Names are bytes: a name that is not UTF-8 reaches the program as it is
// (QProcess would pass it through a character set).
TEST_F(ProgramTest, NonUtf8NamesAreReadAndWrittenUnderTheirOwnNames) {
  const Bytes kiss = testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")});
  const std::string directory = QFile::encodeName(dir.path()).toStdString();
  const std::string input = directory + "/lat\xE9.kss";
  testing::WriteFile(input, kiss);
  struct Case {
    std::vector<std::string> arguments;
    std::string table;
  };
  const std::vector<Case> cases{
      {{"--csv", input}, directory + "/lat\xE9.csv"},
      {{"--csv", "-o", directory + "/t\xFF.csv", input}, directory + "/t\xFF.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const RawRun run = StartRaw(c.arguments, directory);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.table + "\n");
    struct stat st {};
    EXPECT_EQ(::stat(c.table.c_str(), &st), 0);
    ::unlink(c.table.c_str());  // QTemporaryDir cannot name it to remove it
  }
  ::unlink(input.c_str());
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
  EXPECT_EQ(version.out, QByteArray("qz7rv ") + kProgramVersion + "\n");
  const ProgramRun help = Start({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--server-log", "--csv", "-o", "--version", "--record", "--server", "--quiet", "--status", "--submit", "FILE"}) {
    EXPECT_TRUE(help.out.contains(option)) << option;
  }
  // Where the settings are read from, in the order they are tried.
  const qsizetype user = help.out.indexOf("$XDG_CONFIG_HOME/qz7rv-decoder/conf.ini");
  const qsizetype beside = help.out.indexOf("conf.ini beside the program file");
  const qsizetype system = help.out.indexOf("qz7rv-decoder/conf.ini in each of $XDG_CONFIG_DIRS (default /etc/xdg)");
  EXPECT_TRUE(user >= 0 && user < beside && beside < system) << help.out.toStdString();
  // Screenshots are the window's: its program's help names where they go.
  EXPECT_FALSE(help.out.contains("pictures directory"));
#ifdef QZ7RV_DECODER_BINARY
  QProcess window;
  window.start(QZ7RV_DECODER_BINARY, {"--help"});
  ASSERT_TRUE(window.waitForFinished(30000));
  const QByteArray windowHelp = window.readAllStandardOutput();
  EXPECT_TRUE(windowHelp.contains("pictures directory")) << windowHelp.toStdString();
  EXPECT_TRUE(windowHelp.contains("qz7rv-decoder(1)")) << windowHelp.toStdString();
#endif
}

// ---- what the run was given: its streams, its limits, its directory ----

// Standard streams that are closed, full, or that append: the run says what
// became of its table and never writes it elsewhere.
TEST_F(ProgramTest, StandardStreamsAsTheRunFindsThem) {
  const Bytes kiss = testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")});
  const std::string header =
      "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
      "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n";
  const std::string table = header + "5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n";
  const std::string a = QFile::encodeName(Write("a.kss", kiss)).toStdString();
  const std::string besideA = QFile::encodeName(dir.filePath("a.csv")).toStdString();
  const std::string out = QFile::encodeName(dir.filePath("out.csv")).toStdString();
  const std::string log = QFile::encodeName(dir.filePath("run.log")).toStdString();
  const std::string errPath = QFile::encodeName(dir.filePath("stderr")).toStdString();
  const std::string earlier = "earlier run\n";
  auto onto = [](const char* path, int flags, int fd) {
    return [=] {
      const int opened = ::open(path, flags, 0600);
      return opened >= 0 && ::dup2(opened, fd) == fd;
    };
  };
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::function<bool()> arrange;
    int exitCode;
    std::string err;
    std::string log;  // what run.log holds afterwards
  };
  const std::vector<Case> cases{
      {"standard input closed", {"--csv", "-o", out, "-"}, [] { return ::close(0) == 0; }, 1,
       "qz7rv: standard input: cannot be read (Bad file descriptor)\nqz7rv: " + out +
           ": not written, as an input file could not be read\n",
       earlier},
      {"standard output closed: the path line is lost", {"--csv", a}, [] { return ::close(1) == 0; }, 1,
       "qz7rv: standard output: cannot be written (Bad file descriptor)\n", earlier},
      {"standard output full", {"--csv", a}, onto("/dev/full", O_WRONLY, 1), 1,
       "qz7rv: standard output: cannot be written (No space left on device)\n", earlier},
      {"-o /dev/stdout >> run.log", {"--csv", "-o", "/dev/stdout", a}, onto(log.c_str(), O_WRONLY | O_APPEND, 1), 0,
       "", earlier + table},
      {"-o /proc/self/fd/1 >> run.log", {"--csv", "-o", "/proc/self/fd/1", a},
       onto(log.c_str(), O_WRONLY | O_APPEND, 1), 0, "", earlier + table},
      {"-o /dev/fd/1 >> run.log", {"--csv", "-o", "/dev/fd/1", a}, onto(log.c_str(), O_WRONLY | O_APPEND, 1), 0,
       "", earlier + table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(log, testing::ToBytes(earlier));
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    ::unlink(out.c_str());
    EXPECT_EQ(StartArranged(c.arguments, errPath, c.arrange), c.exitCode);
    EXPECT_EQ(ReadAllOf(errPath), c.err);
    EXPECT_EQ(ReadAllOf(log), c.log);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino) << "run.log was replaced";
    EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
  }
  // The table itself still lies beside the input when only the path line was lost.
  EXPECT_EQ(ReadAllOf(besideA), table);

  // Standard output a pipe: -o /dev/stdout works as -o - does.
  const ProgramRun piped = Start({"--csv", "-o", "/dev/stdout", QFile::decodeName(a.c_str())});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err.toStdString(), "");
  EXPECT_EQ(piped.out.toStdString(), table);
}

// A table past the file size limit (ulimit -f) fails with its reason; the
// program does not die of SIGXFSZ, and the earlier table stays.
TEST_F(ProgramTest, FileSizeLimitIsReportedAndKeepsTheEarlierTable) {
  std::vector<Bytes> frames(200, testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0"));
  const std::string kss = QFile::encodeName(Write("big.kss", testing::PairedFends(frames))).toStdString();
  const std::string keep = QFile::encodeName(dir.filePath("keep.csv")).toStdString();
  const std::string errPath = QFile::encodeName(dir.filePath("stderr")).toStdString();
  const std::string earlier = "Mode;Battery;\r\n1;2;\r\n";
  testing::WriteFile(keep, testing::ToBytes(earlier));
  const int status = StartArranged({"--csv", "-o", keep, kss}, errPath, [] {
    const rlimit limit{2048, 2048};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && ::close(1) == 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadAllOf(errPath), "qz7rv: " + keep + ": cannot be written (File too large)\n");
  EXPECT_EQ(ReadAllOf(keep), earlier);
  EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// ---- where "-o -" waits, and descriptors that are not the run's ----

// In a child about to become the program: a tmpfs of its own at `where`
// (mount flags and options as given), in a mount namespace of its own that
// ends with it; a user namespace of its own too when it is not the
// super-user. False when the system allows neither.
bool MountPrivateTmpfs(const std::string& where, unsigned long flags, const char* options) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const std::string uid = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gid = "0 " + std::to_string(::getegid()) + " 1";
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid) || !put("/proc/self/gid_map", gid)) {
      return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
}

// Why a private tmpfs cannot be had here; empty when it can.
std::string PrivateTmpfsRefusal(const std::string& where) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(MountPrivateTmpfs(where, 0, "size=64k") ? 0 : errno);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the probe did not run";
  if (WEXITSTATUS(status) == 0) return {};
  return std::string("no tmpfs of the test's own can be mounted here (") + std::strerror(WEXITSTATUS(status)) + ")";
}

// In the arranged child: the program goes on in a child of its own, and this
// process looks at the file system of `watched` until it ends (and ends it
// after `patience`): it ends as the program did, or with 98 when the file
// system had less room at any moment than before, or 97 when the program
// was still running. Returns (true) in the program's process only.
bool WatchFreeSpaceWhileTheProgramRuns(const std::string& watched, std::chrono::milliseconds patience) {
  struct statvfs before {};
  if (::statvfs(watched.c_str(), &before) != 0) return false;
  const pid_t program = ::fork();
  if (program < 0) return false;
  if (program == 0) return true;
  fsblkcnt_t leastFree = before.f_bfree;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (::waitpid(program, &status, WNOHANG) == 0) {
    struct statvfs now {};
    if (::statvfs(watched.c_str(), &now) == 0) leastFree = std::min(leastFree, now.f_bfree);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(program, SIGKILL);
      ::waitpid(program, &status, 0);
      ::_exit(97);
    }
    ::usleep(500);
  }
  if (leastFree < before.f_bfree) ::_exit(98);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// -o naming a descriptor the run was not started with for writing: closed,
// or open for reading only. It is refused at once, naming the descriptor;
// nothing waits in $TMPDIR meanwhile, and never is the table copied into a
// descriptor of the program's own (its temporary file would take the first
// free number, 3 here).
TEST_F(ProgramTest, DescriptorsNotGivenToTheRunForWritingAreRefusedAtOnce) {
  const std::string a =
      QFile::encodeName(Write("a.kss", testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")})))
          .toStdString();
  const std::string errPath = QFile::encodeName(dir.filePath("stderr")).toStdString();
  const std::string outPath = QFile::encodeName(dir.filePath("stdout")).toStdString();
  const std::string spool = QFile::encodeName(dir.filePath("spool")).toStdString();
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  const std::string refusal = PrivateTmpfsRefusal(spool);
  struct Case {
    const char* what;
    std::string output;
    std::function<bool()> arrange;  // after standard output went to outPath
    std::string named;              // as the message names it
  };
  auto closeFd = [](int fd) { return [fd] { return ::close(fd) == 0; }; };
  const std::string readable = QFile::encodeName(dir.filePath("readable")).toStdString();
  testing::WriteFile(readable, testing::ToBytes(""));
  auto readOnlyAt = [readable](int fd) {
    return [readable, fd] {
      const int opened = ::open(readable.c_str(), O_RDONLY);
      return opened >= 0 && ::dup2(opened, fd) == fd;
    };
  };
  std::vector<Case> cases{
      {"-o /proc/self/fd/3, 3 open for reading", "/proc/self/fd/3", readOnlyAt(3), "/proc/self/fd/3"},
      {"-o /dev/stdout, standard output closed", "/dev/stdout", closeFd(1), "/dev/stdout"},
      {"-o -, standard output closed", "-", closeFd(1), "standard output"},
      {"-o -, standard output open for reading", "-", readOnlyAt(1), "standard output"},
  };
  // Every number the program's own first descriptors take (its temporary
  // file among them), all closed when it starts.
  for (int fd = 3; fd <= 8; ++fd) {
    const std::string path = "/dev/fd/" + std::to_string(fd);
    cases.push_back({"-o /dev/fd/N, N closed", path, [] { return true; }, path});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + ": " + c.what);
    const int status = StartArranged({"--csv", "-o", c.output, a}, errPath, [&] {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || ::dup2(out, 1) != 1 || ::close_range(3, ~0U, 0) != 0 || !c.arrange()) return false;
      if (!refusal.empty()) return ::setenv("TMPDIR", spool.c_str(), 1) == 0;
      // $TMPDIR a tmpfs of its own, watched while the program runs.
      return MountPrivateTmpfs(spool, 0, "size=8m") && ::setenv("TMPDIR", spool.c_str(), 1) == 0 &&
             WatchFreeSpaceWhileTheProgramRuns(spool, std::chrono::seconds(1));
    });
    EXPECT_NE(status, 98) << "$TMPDIR grew";
    EXPECT_NE(status, 97) << "still running after a second";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadAllOf(errPath), "qz7rv: " + c.named + ": cannot be written (Bad file descriptor)\n");
    EXPECT_EQ(ReadAllOf(outPath), "");
    EXPECT_TRUE(QDir(QFile::decodeName(spool.c_str())).isEmpty());
  }
  if (!refusal.empty()) GTEST_SKIP() << "$TMPDIR not watched while the program ran: " << refusal;
}

// "-o -" holds the table in $TMPDIR until it is whole. When that place is
// full, missing or read-only, the message names the temporary space, not
// standard output, and standard output gets nothing rather than part of a
// table.
TEST_F(ProgramTest, TemporarySpaceOfStandardOutputIsNamedWhenItFails) {
  // About 25 KiB of table.
  std::vector<Bytes> frames(400, testing::TelemetryFrame("5 3.7 -120 21.5 -3.25 0 1 0.125 -0.5 0.75 12 -12 1000"));
  const std::string a = QFile::encodeName(Write("a.kss", testing::PairedFends(frames))).toStdString();
  const std::string errPath = QFile::encodeName(dir.filePath("stderr")).toStdString();
  const std::string outPath = QFile::encodeName(dir.filePath("stdout")).toStdString();
  const std::string spool = QFile::encodeName(dir.filePath("spool")).toStdString();
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  const std::string refusal = PrivateTmpfsRefusal(spool);
  struct Case {
    const char* what;
    bool needsMount;
    std::function<bool()> arrange;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"missing", false, [&] { return ::setenv("TMPDIR", (spool + "/missing").c_str(), 1) == 0; },
       "No such file or directory"},
      {"full: 8 KiB", true,
       [&] { return MountPrivateTmpfs(spool, 0, "size=8k") && ::setenv("TMPDIR", spool.c_str(), 1) == 0; },
       "No space left on device"},
      {"read-only", true,
       [&] { return MountPrivateTmpfs(spool, MS_RDONLY, "size=64k") && ::setenv("TMPDIR", spool.c_str(), 1) == 0; },
       "Read-only file system"},
  };
  for (const Case& c : cases) {
    if (c.needsMount && !refusal.empty()) continue;
    SCOPED_TRACE(c.what);
    const int status = StartArranged({"--csv", "-o", "-", a}, errPath, [&] {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      return out >= 0 && ::dup2(out, 1) == 1 && c.arrange();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadAllOf(errPath), "qz7rv: temporary space for standard output ($TMPDIR): " + c.reason + "\n");
    EXPECT_EQ(ReadAllOf(outPath), "");
  }
  if (!refusal.empty()) GTEST_SKIP() << "only the missing $TMPDIR was tried: " << refusal;
}

// Another user's link beside the input (a shared folder) is not followed to
// a file of the user's: the run is refused and the file stays as it was.
TEST_F(ProgramTest, AnotherUsersLinkBesideTheInputIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the super-user can make a link that belongs to another user";
  const QString kss = Write("pass.kss", testing::PairedFends({testing::TelemetryFrame("1")}));
  const std::string keys = QFile::encodeName(dir.filePath("authorized_keys")).toStdString();
  testing::WriteFile(keys, testing::ToBytes("ssh-ed25519 AAAA me\n"));
  const std::string link = QFile::encodeName(dir.filePath("pass.csv")).toStdString();
  ASSERT_EQ(::symlink(keys.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  const ProgramRun run = Start({"--csv", kss});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.toStdString(), "qz7rv: " + link + ": a link owned by another user\n");
  EXPECT_EQ(ReadAllOf(keys), "ssh-ed25519 AAAA me\n");
}

// Removes a directory and all below it, by descriptors, whatever its depth.
void RemoveBelow(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* d = ::fdopendir(fd);
    std::vector<std::string> names;
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    for (const std::string& n : names) {
      if (::unlinkat(::dirfd(d), n.c_str(), 0) != 0) RemoveBelow(::dirfd(d), n.c_str());
    }
    if (d != nullptr) ::closedir(d);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Relative inputs stay relative: a directory deeper than any path may name
// is no obstacle to `--csv a.kss` run in it.
TEST_F(ProgramTest, RelativeInputsWorkInDirectoriesDeeperThanAPathMayName) {
  const std::string component(200, 'd');
  constexpr int kDepth = 25;  // over 5000 bytes of path
  int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int top = ::dup(fd);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, component.c_str(), 0700), 0);
    const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const Bytes kiss = testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")});
  const int input = ::openat(fd, "a.kss", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::write(input, kiss.data(), kiss.size()), static_cast<ssize_t>(kiss.size()));
  ::close(input);
  const std::string outPath = QFile::encodeName(dir.filePath("stdout")).toStdString();
  const std::string errPath = QFile::encodeName(dir.filePath("stderr")).toStdString();
  const int deep = fd;
  const int status = StartArranged({"--csv", "a.kss"}, errPath, [&] {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return out >= 0 && ::dup2(out, 1) == 1 && ::fchdir(deep) == 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAllOf(errPath), "");
  EXPECT_EQ(ReadAllOf(outPath), "a.csv\n");
  struct stat st {};
  EXPECT_EQ(::fstatat(fd, "a.csv", &st, 0), 0);
  EXPECT_GT(st.st_size, 0);
  ::close(fd);
  RemoveBelow(top, component.c_str());
  ::close(top);
}

// ---- the headless recorder ----

using testing::RecorderEnvironment;

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

class RecorderTest : public ProgramTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

  // Starts `qz7rv-decoder --record` (by default with --server 127.0.0.1:PORT)
  // and takes the server's side of its connection.
  bool StartRecorder(QStringList arguments = {}, const std::function<void()>& inChild = {}) {
    if (arguments.isEmpty()) arguments = {"--record", "--server", "127.0.0.1:" + QString::number(server.serverPort())};
    recorder = std::make_unique<QProcess>();
    QProcessEnvironment env = RecorderEnvironment(dir);
    for (const QString& name : environment.keys()) env.insert(name, environment.value(name));
    recorder->setProcessEnvironment(env);
    if (inChild) recorder->setChildProcessModifier(inChild);
    recorder->start(kProgram, arguments);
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
  // The run's first and last lines: "started (version ...): recording ..." and
  // "stopped: N frames captured...", which a kill leaves out.
  static bool IsStartOrStop(const QString& line) {
    static const QRegularExpression startOrStop(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ qz7rv: (started \\(version [^)]+\\): recording |stopped: \\d+ frames? captured)");
    return startOrStop.match(line).hasMatch();
  }
  // A run without trouble says only that it started, connected and stopped, with the time first.
  void ExpectOnlyConnected(const QByteArray& err, int times = 1) {
    const QRegularExpression connected("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ qz7rv: connected to 127\\.0\\.0\\.1:" +
                                       QString::number(server.serverPort()) + "$");
    QList<QByteArray> lines = err.split('\n');
    EXPECT_EQ(lines.takeLast(), "") << err.toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().contains(" qz7rv: started (version ")) << err.toStdString();
    lines.removeIf([](const QByteArray& line) { return IsStartOrStop(QString::fromUtf8(line)); });
    EXPECT_EQ(lines.size(), times) << err.toStdString();
    for (const QByteArray& line : lines) EXPECT_TRUE(connected.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
  }
  // What the recorder said of its files: standard error without the time
  // that begins each line and without the "connected to", start and stop lines.
  static std::string FileMessages(const std::string& err) {
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ ");
    std::string said;
    for (QString line : QString::fromStdString(err).split('\n', Qt::SkipEmptyParts)) {
      EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
      if (IsStartOrStop(line)) continue;
      line.remove(stamp);
      if (!line.startsWith("qz7rv: connected to ") && !line.startsWith("qz7rv: status page at ")) said += line.toStdString() + "\n";
    }
    return said;
  }
  // Standard error so far.
  std::string Errors() {
    err += recorder->readAllStandardError();
    return err.toStdString();
  }
  bool WaitForError(const std::string& text) {
    return testing::WaitFor([&] { return Errors().find(text) != std::string::npos; }, 20000);
  }
  // Arguments that give the recorder a status page at a port that was free a
  // moment ago; the port goes to statusPort.
  QStringList WithStatusPage(QStringList arguments) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    statusPort = probe.serverPort();
    return QStringList{"--record", "--server", "127.0.0.1:" + QString::number(server.serverPort()), "--status",
                       QString::number(statusPort)} +
           arguments;
  }
  // Frames taken so far, written and not, as the status page counts them;
  // -1 while it does not answer.
  struct FramesTaken {
    int captured = -1;
    int failed = -1;
  };
  FramesTaken FramesTakenSoFar() const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, statusPort);
    if (!socket.waitForConnected(5000)) return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) answer += socket.readAll();
    answer += socket.readAll();
    const auto count = [&answer](const QByteArray& name) {
      const qsizetype at = answer.indexOf("\n" + name + " ");
      return at < 0 ? -1 : answer.mid(at + name.size() + 2, answer.indexOf('\n', at + 1) - at - name.size() - 2).toInt();
    };
    return {count("qz7rv_frames_captured_total"), count("qz7rv_capture_failures_total")};
  }
  // Today's capture file at the default place of the recorder's environment.
  std::string TodaysCapture() const {
    return QFile::encodeName(dir.filePath("data/qz7rv-decoder/qz7rv-" +
                                          QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd") + ".kss"))
        .toStdString();
  }
  static Bytes Frames(int from, int to) {
    std::vector<Bytes> frames;
    for (int i = from; i <= to; ++i) frames.push_back(testing::TelemetryFrame(std::to_string(i) + " 3600"));
    return testing::PairedFends(frames);
  }
  // The count in "capture file written again; N frames could not be written".
  int LostFrames() {
    const std::string errors = Errors();
    const std::string said = "written again; ";
    const std::size_t at = errors.find(said);
    return at == std::string::npos ? -1 : std::atoi(errors.c_str() + at + said.size());
  }
  static int LastFrameIn(const std::string& path) {
    Session s;
    DecodeKissFile(s, path);
    return s.FrameCount() > 0 ? static_cast<int>(s.Store().record(s.FrameCount()).Values[0]) : 0;
  }
  // How many frames of a capture file lie below the offset that the
  // submission cursor on disk keeps for it; -1 while there is no cursor.
  int FramesBelowCursor(const std::string& capture) const {
    const QDir state(dir.filePath("state/qz7rv-decoder"));
    const QStringList cursors = state.entryList({"sids-*.cursor"}, QDir::Files);
    if (cursors.size() != 1) return -1;
    QFile cursor(state.filePath(cursors[0]));
    if (!cursor.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name = QFileInfo(QFile::decodeName(capture.c_str())).fileName().toUtf8();
    long long offset = -1;
    for (const QByteArray& line : cursor.readAll().split('\n'))
      if (line.startsWith(name + ' ')) offset = line.mid(name.size() + 1).toLongLong();
    if (offset < 0) return -1;
    QFile file(QFile::decodeName(capture.c_str()));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray below = file.read(offset);
    QTemporaryDir scratch;
    const std::string path = QFile::encodeName(scratch.filePath("below.kss")).toStdString();
    testing::WriteFile(path, testing::ToBytes(below.toStdString()));
    Session s;
    DecodeKissFile(s, path);
    return s.FrameCount();
  }
  // The first channel of every frame in the capture file, in order.
  static std::vector<int> FramesIn(const std::string& path) {
    Session s;
    EXPECT_TRUE(DecodeKissFile(s, path).ok()) << path;
    std::vector<int> values;
    for (int i = 1; i <= s.FrameCount(); ++i) values.push_back(static_cast<int>(s.Store().record(i).Values[0]));
    return values;
  }

  QTcpServer server;
  QProcessEnvironment environment;  // set for the recorder over RecorderEnvironment's
  std::unique_ptr<QProcess> recorder;
  QTcpSocket* peer = nullptr;
  QByteArray out;
  QByteArray err;
  quint16 statusPort = 0;
};

// Whatever lies at the capture file's name (a FIFO, a link to a device, a
// link to the user's own notes) is named once and written through never; the
// recorder still takes its frames, ends on SIGTERM at once, and once the
// name is free writes there again, telling how many frames were lost.
TEST_F(RecorderTest, NothingAtTheCaptureNameHoldsTheRecorderUp) {
  const std::string notes = QFile::encodeName(dir.filePath("notes.txt")).toStdString();
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/full", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/full", p.c_str()), 0); }, "a link"},
      {"a link to the user's notes", [&](const std::string& p) { ASSERT_EQ(::symlink(notes.c_str(), p.c_str()), 0); },
       "a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(notes, testing::ToBytes("my notes\n"));
    const std::string path = TodaysCapture();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/qz7rv-decoder")));
    ::unlink(path.c_str());
    c.plant(path);
    err.clear();
    ASSERT_TRUE(StartRecorder(WithStatusPage({})));
    ASSERT_TRUE(WaitForError(path + ": " + c.reason));
    Send(Frames(1, 3));
    // The three are taken and not written; once the name is free, the next
    // one is.
    ASSERT_TRUE(testing::WaitFor([&] { return FramesTakenSoFar().failed == 3; }, 20000));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    Send(Frames(4, 4));
    ASSERT_TRUE(testing::WaitFor([&] { return QFileInfo::exists(QFile::decodeName(path.c_str())) && LastFrameIn(path) == 4; }, 20000));
    QElapsedTimer ending;
    ending.start();
    recorder->terminate();
    ASSERT_TRUE(recorder->waitForFinished(1000));
    EXPECT_LT(ending.elapsed(), 1000);
    EXPECT_EQ(recorder->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder->exitCode(), 0);
    EXPECT_EQ(FileMessages(Errors()), "qz7rv: capture file not written: " + path + ": " + c.reason +
                                          "\nqz7rv: capture file written again; 3 frames could not be written\n");
    EXPECT_EQ(FramesIn(path), std::vector<int>{4});
    EXPECT_EQ(Lines().size(), 1);
    EXPECT_EQ(ReadAllOf(notes), "my notes\n");
    ::unlink(path.c_str());
  }
}

// Two recorders of one server at one place: the second names the first and
// writes nothing, so every frame is in the day's file once.
TEST_F(RecorderTest, TwoRecordersOfOneFileWriteEveryFrameOnce) {
  ASSERT_TRUE(StartRecorder());
  QTcpSocket* first = peer;
  Send(Frames(1, 1));
  ASSERT_TRUE(WaitForLines(1));
  QProcess second;
  second.setProcessEnvironment(RecorderEnvironment(dir));
  second.start(kProgram, {"--record", "--server", "127.0.0.1:" + QString::number(server.serverPort())});
  ASSERT_TRUE(testing::WaitFor([&] { return server.hasPendingConnections(); }, 20000));
  QTcpSocket* secondPeer = server.nextPendingConnection();
  const std::string path = TodaysCapture();
  QByteArray secondErr;
  ASSERT_TRUE(testing::WaitFor([&] {
    secondErr += second.readAllStandardError();
    return secondErr.contains("records and shares") && secondErr.endsWith('\n');
  }, 20000));
  const std::string lockedOut = "qz7rv: another program (process " + std::to_string(recorder->processId()) +
                                ") records and shares these frames (" + path + "); this program takes over when it ends\n";
  EXPECT_EQ(FileMessages(secondErr.toStdString()), lockedOut);
  // The server sends every frame to both.
  const Bytes more = Frames(2, 20);
  secondPeer->write(reinterpret_cast<const char*>(more.data()), static_cast<qint64>(more.size()));
  secondPeer->flush();
  peer = first;
  Send(more);
  ASSERT_TRUE(WaitForLines(20));
  const std::string firstProcess = std::to_string(recorder->processId());
  // The first ends: the second takes over from the end of the file. The
  // frames it took while the first recorded were the first's to write, not
  // lost ones.
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  const Bytes last = Frames(21, 25);
  secondPeer->write(reinterpret_cast<const char*>(last.data()), static_cast<qint64>(last.size()));
  secondPeer->flush();
  ASSERT_TRUE(testing::WaitFor([&] {
    secondErr += second.readAllStandardError();
    return LastFrameIn(path) == 25 && secondErr.contains("took over");
  }, 20000));
  second.terminate();
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  secondErr += second.readAllStandardError();
  EXPECT_EQ(FileMessages(secondErr.toStdString()), lockedOut + "qz7rv: took over recording into " + path + " from process " + firstProcess + "\n");
  EXPECT_EQ(FramesIn(path), Range(1, 25));
}

// The capture file moved or deleted between frames: the next frame notices
// at once (not at the next once-a-second flush), so the moved file holds the
// frames before the move, the deleted one (read here through a descriptor
// kept open) the frames before the deletion and no later one, and the new
// file every frame since; the count reported is the count received.
TEST_F(RecorderTest, ACaptureTakenAwayIsNoticedAtTheNextFrame) {
  ASSERT_TRUE(StartRecorder());
  const std::string path = TodaysCapture();
  const std::string moved = path + ".moved";
  int kept = -1;
  Send(Frames(1, 100));
  ASSERT_TRUE(WaitForLines(100));
  ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
  Send(Frames(101, 200));
  ASSERT_TRUE(WaitForLines(200));
  kept = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  Send(Frames(201, 300));
  ASSERT_TRUE(WaitForLines(300));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitCode(), 0);
  EXPECT_EQ(Lines().back().mid(Lines().back().lastIndexOf("  ") + 2).toStdString(), "300");
  const std::string deleted = QFile::encodeName(dir.filePath("deleted.kss")).toStdString();
  {
    std::ofstream copy(deleted, std::ios::binary);
    char buffer[65536];
    for (ssize_t n; (n = ::read(kept, buffer, sizeof buffer)) > 0;) copy.write(buffer, n);
    ::close(kept);
  }
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  EXPECT_EQ(FramesIn(moved), range(1, 100));
  EXPECT_EQ(FramesIn(deleted), range(101, 200));
  EXPECT_EQ(FramesIn(path), range(201, 300));
}

// A disk that is full (a file size limit here, which fails writes alike):
// the frames that could not be written are counted and told once writing
// works again.
TEST_F(RecorderTest, FramesLostToAFullDiskAreCounted) {
  ASSERT_TRUE(StartRecorder(WithStatusPage({}), [] {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }));
  const std::string path = TodaysCapture();
  Send(Frames(1, 100));
  ASSERT_TRUE(WaitForError(path + ": File too large"));
  // Every frame taken, written or not; then room again: the full file is
  // taken away, and the next frame is written.
  ASSERT_TRUE(testing::WaitFor([&] {
    const FramesTaken taken = FramesTakenSoFar();
    return taken.captured + taken.failed == 100;
  }, 20000));
  ASSERT_EQ(::rename(path.c_str(), (path + ".full").c_str()), 0);
  Send(Frames(101, 101));
  ASSERT_TRUE(testing::WaitFor([&] { return QFileInfo::exists(QFile::decodeName(path.c_str())) && LastFrameIn(path) == 101; }, 20000));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  const std::vector<int> full = FramesIn(path + ".full");
  const std::vector<int> fresh = FramesIn(path);
  const int lost = LostFrames();
  ASSERT_GT(lost, 0);
  EXPECT_EQ(FileMessages(Errors()), "qz7rv: capture file not written: " + path + ": File too large\nqz7rv: capture file written again; " +
                          std::to_string(lost) + (lost == 1 ? " frame" : " frames") + " could not be written\n");
  // Every frame is in a file or counted lost, and every frame reported is in a file.
  EXPECT_EQ(static_cast<int>(full.size()) + lost + static_cast<int>(fresh.size()), 101);
  EXPECT_EQ(Lines().size(), static_cast<qsizetype>(full.size() + fresh.size()));
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(full.back(), static_cast<int>(full.size()));
  EXPECT_EQ(fresh, std::vector<int>{101});  // every frame before it was taken while the disk was full
}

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
  // A frame's line comes after its write: once the last line is out, every
  // frame is with the system, and the hardest end there is loses none.
  ASSERT_TRUE(WaitForLines(kFirstRun)) << Lines().size();
  recorder->kill();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitStatus(), QProcess::CrashExit);
  ExpectOnlyConnected(recorder->readAllStandardError());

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
    ASSERT_EQ(s.FrameCount(), kFirstRun);
    for (int i = 1; i <= kFirstRun; ++i) {
      EXPECT_EQ(s.Store().record(i).Values[0], i);
      EXPECT_EQ(s.Store().record(i).Values[1], 3600 + i);
      EXPECT_EQ(s.Store().record(i).TimeStamp, stamps[static_cast<std::size_t>(i - 1)]);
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
  // SIGTERM: flushed, closed, exit status 0, and the run's count is the last line.
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(recorder->exitCode(), 0);
  const QByteArray said = recorder->readAllStandardError();
  ExpectOnlyConnected(said);
  EXPECT_TRUE(said.contains(" qz7rv: started (version " + QByteArray(kProgramVersion) + "): recording 127.0.0.1:" +
                            QByteArray::number(server.serverPort()) + " into " +
                            QFile::encodeName(dir.filePath("data/qz7rv-decoder")) + "; sharing with no server\n"))
      << said.toStdString();
  EXPECT_TRUE(said.endsWith(" qz7rv: stopped: 5 frames captured\n")) << said.toStdString();

  Session s;
  decode(s);
  ASSERT_EQ(s.FrameCount(), kFirstRun - 1 + 5);  // frame 20 was cut and is gone; nothing else
  for (int k = 1; k <= s.FrameCount(); ++k) {
    const int sent = k < kFirstRun ? k : k + 1;
    EXPECT_EQ(s.Store().record(k).Values[0], sent) << k;
    EXPECT_EQ(s.Store().record(k).Values[1], 3600 + sent) << k;
    EXPECT_EQ(s.Store().record(k).TimeStamp, stamps[static_cast<std::size_t>(sent - 1)]) << k;
  }
}

// The server and the capture directory from the conf.ini that the window
// would read, here the user's own.
// A server that accepts each connection and closes it at once (a tunnel
// whose far end is down): said once, then counted, not a pair of lines a
// connection; stopped in the middle, the next run says the outage's end with
// its whole length.
TEST_F(RecorderTest, AServerThatDropsEveryConnectionIsSummarisedAndItsOutageOutlivesARestart) {
  ASSERT_TRUE(StartRecorder());
  peer->abort();
  int dropped = 1;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* next = server.nextPendingConnection()) {
      next->abort();
      ++dropped;
    }
  });
  // A connection every 5 s: the third, at about 10 s, is counted and not said.
  ASSERT_TRUE(testing::WaitFor([&] { return dropped >= 3; }, 30000));
  ASSERT_TRUE(WaitForError("connections dropped at once are counted"));
  // Whatever the third drop makes the recorder say comes before the line it
  // ends with on SIGTERM: nothing more may be said in between.
  ::kill(static_cast<pid_t>(recorder->processId()), SIGTERM);
  ASSERT_TRUE(recorder->waitForFinished(20000));
  QStringList said;
  for (const QString& line : QString::fromStdString(Errors()).split('\n', Qt::SkipEmptyParts)) {
    if (!IsStartOrStop(line)) said.push_back(line.mid(28));
  }
  const QString address = "127.0.0.1:" + QString::number(server.serverPort());
  ASSERT_EQ(said.size(), 4) << Errors();
  EXPECT_EQ(said[0], "connected to " + address);
  EXPECT_TRUE(said[1].startsWith(address + ": The remote host closed the connection; trying again every 5 s")) << said[1].toStdString();
  EXPECT_TRUE(said[2].startsWith("connected to " + address + " (unreachable for ")) << said[2].toStdString();
  EXPECT_TRUE(said[3].endsWith(" after connecting; connections dropped at once are counted and said once a minute")) << said[3].toStdString();
  // Kept for this server alone: another server's recorder with the same state place has its own.
  const QString kept = dir.filePath("state/qz7rv-decoder/" + QString::fromStdString(KissOutageFileName(address.toStdString())));
  EXPECT_TRUE(QFile::exists(kept));

  // The next run finds the server well again.
  QObject::disconnect(&server, &QTcpServer::newConnection, nullptr, nullptr);
  err.clear();
  ASSERT_TRUE(StartRecorder());
  ASSERT_TRUE(WaitForError("connected to "));
  ::kill(static_cast<pid_t>(recorder->processId()), SIGTERM);
  ASSERT_TRUE(recorder->waitForFinished(20000));
  EXPECT_TRUE(QString::fromStdString(Errors()).contains(QRegularExpression(
      "qz7rv: connected to " + QRegularExpression::escape(address) + R"( \(unreachable for \d+ s, since before this start\)\n)")))
      << Errors();
  EXPECT_FALSE(QFile::exists(kept));
}

TEST_F(RecorderTest, ServerAndCaptureDirectoryComeFromConfIni) {
  ASSERT_TRUE(QDir().mkpath(dir.filePath("config/qz7rv-decoder")));
  Write("config/qz7rv-decoder/conf.ini",
        testing::ToBytes("TCP_SERVER=127.0.0.1\nTCP_PORT=" + std::to_string(server.serverPort()) +
                         "\nCAPTURE_PATH=" + dir.filePath("Station Captures").toStdString() + "\nCAPTURE=NO\n"));
  ASSERT_TRUE(StartRecorder({"--record"}));
  Send(testing::PairedFends({testing::TelemetryFrame("1 3701"), testing::TelemetryFrame("2 3702")}));
  ASSERT_TRUE(WaitForLines(2));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(recorder->exitCode(), 0);
  ExpectOnlyConnected(recorder->readAllStandardError());
  // "<time stamp>  <capture path>  <count>", the path with a blank of its own.
  const QByteArray line = Lines().back();
  const qsizetype countAt = line.lastIndexOf("  ");
  ASSERT_GT(countAt, 29) << line.toStdString();
  EXPECT_EQ(line.mid(countAt + 2), "2");
  const QString path = QString::fromUtf8(line.mid(29, countAt - 29));
  // CAPTURE=NO is the window's: the recorder records.
  EXPECT_EQ(path, dir.filePath("Station Captures/qz7rv-" + line.left(10) + ".kss"));
  Session s;
  ASSERT_TRUE(DecodeKissFile(s, QFile::encodeName(path).toStdString()).ok());
  EXPECT_EQ(s.FrameCount(), 2);
}

// The station's keys in the user's conf.ini, with the server given.
void WriteStationConfig(const QTemporaryDir& dir, const QString& sidsUrl, const std::string& extra = {}) {
  ASSERT_TRUE(QDir().mkpath(dir.filePath("config/qz7rv-decoder")));
  testing::WriteFile(QFile::encodeName(dir.filePath("config/qz7rv-decoder/conf.ini")).toStdString(),
                     testing::ToBytes("SIDS_URL=" + sidsUrl.toStdString() +
                                      "\nNORAD_ID=99901\nCALLSIGN=DL1ABC\nLATITUDE=48.1374\nLONGITUDE=11.5755\n" + extra));
}

// The telemetry text of a submitted frame: after the 17 bytes before it, up to its padding.
std::string SubmittedText(const testing::HttpResponder::Request& request) {
  const QByteArray frame = QByteArray::fromHex(request.Field("frame").toLatin1()).mid(17);
  return frame.left(frame.indexOf('\n')).toStdString();
}

// Several frames are under way at once; a kill leaves some unanswered
// after others were delivered. The next run goes on from the cursor, which
// stopped at the first frame not answered: every frame after it goes once
// more, none before it, and none is lost.
TEST_F(RecorderTest, SharesEveryFrameAndAKillInTheMiddleOfTheQueueLosesNone) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  // Five requests are answered; the rest never, so the queue stops there.
  std::vector<std::set<int>> delivered(2);  // frames answered 2xx in each run
  int run = 0;
  http.answer = [&](const testing::HttpResponder::Request& request) {
    testing::HttpResponder::Answer a;
    a.silent = run == 0 && http.requests.size() > 5;
    if (!a.silent) delivered[run].insert(std::atoi(SubmittedText(request).c_str()));
    return a;
  };
  WriteStationConfig(dir, http.Url());
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  constexpr int kFrames = 20;
  for (int i = 1; i <= kFrames; ++i) Send(testing::PairedFends({testing::TelemetryFrame(std::to_string(i) + " 3601")}));
  // Several unanswered requests under way at once.
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= 8; }, 20000)) << http.requests.size();
  // --quiet: no line per frame.
  EXPECT_EQ(recorder->readAllStandardOutput(), "");
  // The cursor on disk covers exactly the frames delivered without a gap.
  const std::string capture = TodaysCapture();
  ASSERT_TRUE(testing::WaitFor([&] { return LastFrameIn(capture) == kFrames; }, 20000));  // every frame captured
  ASSERT_EQ(delivered[0].size(), 5u);
  int prefix = 0;  // the frames delivered without a gap before them
  while (delivered[0].count(prefix + 1) > 0) ++prefix;
  ASSERT_TRUE(testing::WaitFor([&] { return FramesBelowCursor(capture) == prefix; }, 20000)) << prefix;
  recorder->kill();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  // Every request the first run wrote is read, and none counts for the second.
  ASSERT_TRUE(testing::WaitFor([&] { return http.OpenConnections() == 0; }, 10000));

  run = 1;
  http.requests.clear();
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  // One frame more: it is handed out after every frame left before it, so
  // once it is answered the rest were sent, and a repeat would be among them.
  Send(testing::PairedFends({testing::TelemetryFrame(std::to_string(kFrames + 1) + " 3601")}));
  ASSERT_TRUE(testing::WaitFor([&] { return delivered[1].count(kFrames + 1) > 0 &&
                                            delivered[1].size() >= static_cast<std::size_t>(kFrames + 1 - prefix); },
                               20000))
      << http.requests.size();
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  std::set<int> again;
  for (int i = prefix + 1; i <= kFrames + 1; ++i) again.insert(i);
  EXPECT_EQ(delivered[1], again) << "prefix " << prefix;
  EXPECT_EQ(http.requests.size(), again.size());
  EXPECT_EQ(QDir(dir.filePath("state/qz7rv-decoder")).entryList({"sids-*.cursor"}, QDir::Files).size(), 1);
}

// A kill -9 while a backlog drains at full speed: the next run sends again
// at most what the cursor had not saved yet (every 100 frames or 100 ms,
// never more than 200 frames behind) and the 16 requests under way, and
// loses nothing.
TEST_F(RecorderTest, AKillWhileABacklogDrainsRepeatsAtMostTheUnsavedFrames) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  std::vector<std::map<int, int>> delivered(2);  // 2xx answers by frame, in each run
  int run = 0;
  http.answer = [&](const testing::HttpResponder::Request& request) {
    ++delivered[run][std::atoi(SubmittedText(request).c_str())];
    return testing::HttpResponder::Answer{201, ""};
  };
  WriteStationConfig(dir, http.Url());
  const QStringList arguments{"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())};
  ASSERT_TRUE(StartRecorder(arguments));
  constexpr int kFrames = 3000;
  Send(Frames(1, kFrames));
  ASSERT_TRUE(testing::WaitFor([&] { return delivered[0].size() >= 600; }, 60000)) << delivered[0].size();
  recorder->kill();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  ASSERT_TRUE(testing::WaitFor([&] { return http.OpenConnections() == 0; }, 10000));
  const std::size_t before = delivered[0].size();
  ASSERT_LT(before, static_cast<std::size_t>(kFrames)) << "drained before the kill";
  // The capture is whole: a frame is written as it comes.
  ASSERT_EQ(FramesIn(TodaysCapture()), Range(1, kFrames));

  run = 1;
  ASSERT_TRUE(StartRecorder(arguments));
  const auto all = [&] {
    for (int i = 1; i <= kFrames; ++i)
      if (delivered[0].count(i) == 0 && delivered[1].count(i) == 0) return false;
    return true;
  };
  ASSERT_TRUE(testing::WaitFor(all, 60000));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  int twice = 0;
  for (int i = 1; i <= kFrames; ++i) {
    const int times = delivered[0][i] + delivered[1][i];
    EXPECT_GE(times, 1) << i;
    EXPECT_LE(times, 2) << i;
    if (times == 2) ++twice;
  }
  EXPECT_LE(twice, 200 + 16) << before << " delivered before the kill";
}

// A SiDS server that is failing when the recorder stops: the failure's
// begin is kept beside the cursor (the user's alone), and the next run's
// first delivery says its end, with its length counted from before the
// restart.
TEST_F(RecorderTest, AServersFailureBeforeARestartIsEndedByTheNextRun) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  bool failing = true;
  std::set<int> delivered;
  http.answer = [&](const testing::HttpResponder::Request& request) {
    if (failing) return testing::HttpResponder::Answer{500, "down"};
    delivered.insert(std::atoi(SubmittedText(request).c_str()));
    return testing::HttpResponder::Answer{201, ""};
  };
  WriteStationConfig(dir, http.Url());
  const QStringList arguments{"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())};
  ASSERT_TRUE(StartRecorder(arguments));
  Send(Frames(1, 3));
  ASSERT_TRUE(WaitForError("not submitted (answer 500: down)")) << Errors();
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  const QDir state(dir.filePath("state/qz7rv-decoder"));
  const QStringList kept = state.entryList({"sids-*.outage"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1) << Errors();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(state.filePath(kept[0])).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  failing = false;
  err.clear();
  ASSERT_TRUE(StartRecorder(arguments));
  ASSERT_TRUE(testing::WaitFor([&] { return delivered.size() == 3; }, 20000)) << Errors();
  ASSERT_TRUE(WaitForError("submitting again"));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_TRUE(QString::fromStdString(Errors()).contains(QRegularExpression(
      "qz7rv: " + QRegularExpression::escape(http.Url()) + R"(: submitting again after \d+ s \(failing since before this start\)\n)")))
      << Errors();
  EXPECT_TRUE(state.entryList({"sids-*.outage"}, QDir::Files).isEmpty());
}

// The first channel of every frame the server was sent, in order.
std::vector<int> SubmittedFrames(const testing::HttpResponder& http) {
  std::vector<int> frames;
  for (const auto& r : http.requests) frames.push_back(std::atoi(SubmittedText(r).c_str()));
  return frames;
}

// A station without a hardware clock: the clock steps forward across UTC
// midnight and back again while frames come, so that the earlier day's
// file grows after the later one began. In the shared capture folder lie a
// later-dated file of another user and a directory at a capture name. Every
// frame is submitted once, in the order captured; the other user's file
// never, and what was passed over is said once.
TEST_F(RecorderTest, EveryFrameIsSharedOnceWhateverTheClockAndTheFolderDo) {
  const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!QFileInfo::exists(faketime)) GTEST_SKIP() << "libfaketime is not installed";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "libfaketime cannot be preloaded into a program built with AddressSanitizer, whose runtime must come first";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "libfaketime cannot be preloaded into a program built with AddressSanitizer, whose runtime must come first";
#endif
#endif
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  WriteStationConfig(dir, http.Url());
  const QString captures = dir.filePath("data/qz7rv-decoder");
  ASSERT_TRUE(QDir().mkpath(captures + "/qz7rv-2100-01-02.kss"));
  if (::geteuid() == 0) {
    Write("data/qz7rv-decoder/qz7rv-2100-01-01.kss", testing::PairedFends({testing::MillisecondTimeStampFrame(4102444800000),
                                                                            testing::TelemetryFrame("666")}));
    ASSERT_EQ(::chown(QFile::encodeName(captures + "/qz7rv-2100-01-01.kss").constData(), 65534, 65534), 0);
  }
  const QString clock = dir.filePath("faketime");
  const auto setClock = [&](const char* text) { Write("faketime", testing::ToBytes(std::string("@") + text + "\n")); };
  setClock("2026-12-12 23:50:00");
  environment.insert("LD_PRELOAD", faketime);
  environment.insert("FAKETIME_TIMESTAMP_FILE", clock);
  environment.insert("FAKETIME_NO_CACHE", "1");
  environment.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  ASSERT_TRUE(StartRecorder({"--record", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  Send(Frames(1, 5));
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= 5; }, 20000));
  setClock("2026-12-13 00:05:00");
  Send(Frames(6, 10));
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= 10; }, 20000));
  setClock("2026-12-12 23:40:00");
  Send(Frames(11, 15));
  ASSERT_TRUE(WaitForLines(15));
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= 15; }, 20000)) << http.requests.size();
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  // Each frame once, each burst of five after the one before. The five of a
  // burst are under way at once, over several connections, and reach the
  // server in whatever order the connections deliver them.
  std::vector<int> submitted = SubmittedFrames(http);
  ASSERT_EQ(submitted.size(), 15u);
  for (auto burst = submitted.begin(); burst != submitted.end(); burst += 5) std::sort(burst, burst + 5);
  EXPECT_EQ(submitted, Range(1, 15));
  const std::string before = QFile::encodeName(captures + "/qz7rv-2026-12-12.kss").toStdString();
  const std::string after = QFile::encodeName(captures + "/qz7rv-2026-12-13.kss").toStdString();
  std::vector<int> expectedBefore = Range(1, 5);
  for (int i = 11; i <= 15; ++i) expectedBefore.push_back(i);
  EXPECT_EQ(FramesIn(before), expectedBefore);
  EXPECT_EQ(FramesIn(after), Range(6, 10));
  std::string said = FileMessages(Errors());
  const std::string place = QFile::encodeName(captures).toStdString();
  std::string expected = "qz7rv: " + http.Url().toStdString() + ": " + place + "/qz7rv-2100-01-02.kss: not submitted (not a regular file)\n";
  if (::geteuid() == 0) {
    expected = "qz7rv: " + http.Url().toStdString() + ": " + place + "/qz7rv-2100-01-01.kss: not submitted (owned by another user)\n" +
               expected;
  }
  // In the order the directory lists them.
  if (said.size() == expected.size() && said != expected && ::geteuid() == 0) {
    const std::size_t cut = said.find('\n') + 1;
    said = said.substr(cut) + said.substr(0, cut);
  }
  EXPECT_EQ(said, expected);
}

// Two recorders of one user with two capture places and one server: each
// place is a queue of its own, and every frame of each goes once.
TEST_F(RecorderTest, TwoCapturePlacesForOneServerAreTwoQueues) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  WriteStationConfig(dir, http.Url() + " " + http.Url(), "CAPTURE_PATH=" + dir.filePath("a").toStdString() + "\n");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("config-b/qz7rv-decoder")));
  Write("config-b/qz7rv-decoder/conf.ini",
        testing::ToBytes(Contents(dir.filePath("config/qz7rv-decoder/conf.ini")) + "CAPTURE_PATH=" + dir.filePath("b").toStdString() + "\n"));
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  QTcpSocket* first = peer;
  std::unique_ptr<QProcess> firstRecorder = std::move(recorder);
  environment.insert("XDG_CONFIG_HOME", dir.filePath("config-b"));
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  Send(Frames(101, 115));
  peer = first;
  Send(Frames(1, 15));
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= 30; }, 20000)) << http.requests.size();
  for (QProcess* p : {firstRecorder.get(), recorder.get()}) {
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    // The same server twice is one queue: nothing locks against itself.
    EXPECT_EQ(FileMessages(p->readAllStandardError().toStdString()), "");
  }
  std::vector<int> sent = SubmittedFrames(http);
  std::sort(sent.begin(), sent.end());
  std::vector<int> want = Range(1, 15);
  for (int i = 101; i <= 115; ++i) want.push_back(i);
  EXPECT_EQ(sent, want);
  EXPECT_EQ(QDir(dir.filePath("state/qz7rv-decoder")).entryList({"sids-*.cursor"}, QDir::Files).size(), 2);
}

// Frames that another program captures at the place wake this program's
// submitter: here the recorder, which holds the submission lock, receives
// nothing itself while frames are appended to today's capture file.
TEST_F(RecorderTest, FramesAnotherProgramCapturesAreSubmittedByTheLockHolder) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  WriteStationConfig(dir, http.Url());
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  // The recorder has made its cursor at the end of the place.
  ASSERT_TRUE(testing::WaitFor([&] { return !QDir(dir.filePath("state/qz7rv-decoder")).entryList({"sids-*.cursor"}, QDir::Files).isEmpty(); }, 20000));
  const std::string path = TodaysCapture();
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  for (int i = 1; i <= 10; ++i) {
    Bytes record;
    testing::Append(record, testing::PairedFends({testing::MillisecondTimeStampFrame(now + i)}));
    testing::Append(record, testing::PairedFends({testing::TelemetryFrame(std::to_string(i) + " 3600")}));
    std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(record.data()),
                                                                static_cast<std::streamsize>(record.size()));
    ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() >= static_cast<std::size_t>(i); }, 20000)) << i;
  }
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(SubmittedFrames(http), Range(1, 10));
}

// A lock that cannot be taken for want of a place is said as it is, with
// the path and the system's reason, never blamed on another program.
TEST_F(RecorderTest, ALockThatCannotBeMadeIsNamedWithItsReason) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  WriteStationConfig(dir, http.Url());
  Write("state-file", testing::ToBytes("not a directory\n"));
  environment.insert("XDG_STATE_HOME", dir.filePath("state-file"));
  ASSERT_TRUE(StartRecorder({"--record", "--quiet", "--server", "127.0.0.1:" + QString::number(server.serverPort())}));
  ASSERT_TRUE(WaitForError("cannot be made"));
  recorder->terminate();
  ASSERT_TRUE(recorder->waitForFinished(10000));
  EXPECT_EQ(FileMessages(Errors()), "qz7rv: " + http.Url().toStdString() + " from " +
                                        QFile::encodeName(dir.filePath("data/qz7rv-decoder")).toStdString() +
                                        ": nothing is submitted: " + QFile::encodeName(dir.filePath("state-file/qz7rv-decoder")).toStdString() +
                                        ": cannot be made (Not a directory)\n");
}

TEST_F(ProgramTest, SubmitSendsTheFramesOfFilesAndCountsWhatBecameOfThem) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  http.answer = [](const testing::HttpResponder::Request& r) {
    return SubmittedText(r) == "2" ? testing::HttpResponder::Answer{400, "frame not valid\nfor this satellite"}
                                   : testing::HttpResponder::Answer{};
  };
  const auto run = [&](const QStringList& arguments, const QByteArray& standardInput = {}) {
    QProcess process;
    process.setProcessEnvironment(RecorderEnvironment(dir));
    process.start(kProgram, arguments);
    process.write(standardInput);
    process.closeWriteChannel();
    ProgramRun result;
    // The server answers from this event loop while the program runs.
    if (!testing::WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
      process.kill();
      process.waitForFinished();
      return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  };
  const QString pass = Write("pass.kss", testing::PairedFends({
                                             testing::MillisecondTimeStampFrame(1797136291250),
                                             testing::TelemetryFrame("1"),
                                             testing::MillisecondTimeStampFrame(1797136292250),
                                             testing::TelemetryFrame("2"),
                                             testing::TelemetryFrame("3"),  // no time stamp of its own
                                             testing::MillisecondTimeStampFrame(1797136294250),
                                             testing::TelemetryFrame("4"),
                                         }));
  const QString good = Write("good.kss", testing::PairedFends({testing::MillisecondTimeStampFrame(1797136295250),
                                                               testing::TelemetryFrame("5")}));

  // Nothing configured: nothing to do.
  const ProgramRun none = run({"--submit", pass});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.err.contains("qz7rv: no telemetry server configured")) << none.err.toStdString();
  EXPECT_TRUE(http.requests.empty());

  // SUBMIT=NO is for reception: asked for by name, the file goes.
  WriteStationConfig(dir, http.Url(), "SUBMIT=NO\n");
  const ProgramRun mixed = run({"--submit", pass});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_EQ(mixed.out.toStdString(), http.Url().toStdString() + ": 2 delivered, 1 refused, 0 failed\n");
  EXPECT_TRUE(mixed.err.contains("frame of 2026-12-13 04:31:32.250 UTC refused: 400 frame not valid\n"))
      << mixed.err.toStdString();
  EXPECT_TRUE(mixed.err.contains("qz7rv: 1 frame without a time stamp not submitted\n")) << mixed.err.toStdString();
  ASSERT_EQ(http.requests.size(), 3u);
  EXPECT_EQ(http.requests[2].Field("timestamp"), "2026-12-13T04:31:34.250Z");

  const ProgramRun delivered = run({"--submit", good});
  EXPECT_EQ(delivered.exitCode, 0);
  EXPECT_EQ(delivered.out.toStdString(), http.Url().toStdString() + ": 1 delivered, 0 refused, 0 failed\n");
  EXPECT_EQ(delivered.err.toStdString(), "");

  // "-" is a recording on standard input, as for --csv.
  const QByteArray goodBytes = QByteArray::fromStdString(Contents(good));
  const std::size_t before = http.requests.size();
  const ProgramRun piped = run({"--submit", "-"}, goodBytes);
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.out.toStdString(), http.Url().toStdString() + ": 1 delivered, 0 refused, 0 failed\n");
  EXPECT_EQ(piped.err.toStdString(), "");
  ASSERT_EQ(http.requests.size(), before + 1);
  EXPECT_EQ(http.requests.back().Field("timestamp"), "2026-12-13T04:31:35.250Z");

  // A server that is not there: given up after three attempts, 5 s and 10 s apart.
  const quint16 port = http.port();
  http.Close();
  const ProgramRun failing = run({"--submit", "--again", good});
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.out.toStdString(), "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/: 0 delivered, 0 refused, 1 failed\n");
  EXPECT_TRUE(failing.err.contains("given up after 3 failed attempts (Connection refused)")) << failing.err.toStdString();
}

// --submit remembers what reached the server: a run cut short by a kill is
// taken up where it stopped (the frame under way goes again), a run over
// sends nothing, and --again sends everything.
TEST_F(ProgramTest, SubmitRemembersWhatWasDelivered) {
  testing::HttpResponder http;
  ASSERT_TRUE(http.Listen());
  WriteStationConfig(dir, http.Url());
  std::vector<Bytes> frames;
  for (int i = 1; i <= 30; ++i) {
    frames.push_back(testing::MillisecondTimeStampFrame(1797136291250 + i));
    frames.push_back(testing::TelemetryFrame(std::to_string(i)));
  }
  const QString pass = Write("pass.kss", testing::PairedFends(frames));
  // The first run: ten frames go through, the eleventh is never answered, and the run is killed.
  http.answer = [&](const testing::HttpResponder::Request&) {
    testing::HttpResponder::Answer a;
    a.silent = http.requests.size() > 10;
    return a;
  };
  QProcess first;
  first.setProcessEnvironment(RecorderEnvironment(dir));
  first.start(kProgram, {"--submit", pass});
  ASSERT_TRUE(testing::WaitFor([&] { return http.requests.size() == 11; }, 20000));
  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  http.answer = [](const testing::HttpResponder::Request&) { return testing::HttpResponder::Answer{}; };
  const auto run = [&](const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(RecorderEnvironment(dir));
    process.start(kProgram, arguments);
    ProgramRun result;
    if (!testing::WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  };
  const ProgramRun rest = run({"--submit", pass});
  EXPECT_EQ(rest.exitCode, 0);
  EXPECT_EQ(rest.out.toStdString(), http.Url().toStdString() + ": 20 delivered, 0 refused, 0 failed\n");
  std::vector<int> want = Range(1, 11);
  for (int i = 11; i <= 30; ++i) want.push_back(i);
  EXPECT_EQ(SubmittedFrames(http), want);

  const ProgramRun over = run({"--submit", pass});
  EXPECT_EQ(over.exitCode, 0);
  EXPECT_EQ(over.out.toStdString(), http.Url().toStdString() + ": 0 delivered, 0 refused, 0 failed\n");
  EXPECT_EQ(over.err.toStdString(), "qz7rv: " + http.Url().toStdString() +
                                        ": frames delivered in an earlier run not sent again (--again sends them)\n");
  EXPECT_EQ(http.requests.size(), want.size());

  http.requests.clear();
  const ProgramRun again = run({"--submit", "--again", pass});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out.toStdString(), http.Url().toStdString() + ": 30 delivered, 0 refused, 0 failed\n");
  EXPECT_EQ(SubmittedFrames(http), Range(1, 30));
}

TEST_F(ProgramTest, RecorderWithoutAServerOrWithBadArgumentsEndsWithTwo) {
  const QString besideTheProgram = QFileInfo(kProgram).absolutePath() + "/conf.ini";
  if (QFile::exists(besideTheProgram)) GTEST_SKIP() << besideTheProgram.toStdString() << " may name a server";
  const auto run = [&](const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(RecorderEnvironment(dir));
    process.start(kProgram, arguments);
    ProgramRun result;
    if (!process.waitForFinished(30000)) return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  };
  // No conf.ini at all: the user's own place is named.
  const ProgramRun none = run({"--record"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err.toStdString(), "qz7rv: no TCP server configured (give --server HOST:PORT, or TCP_SERVER and "
                                    "TCP_PORT in " + dir.filePath("config/qz7rv-decoder/conf.ini").toStdString() + ")\n");
  EXPECT_EQ(none.out.toStdString(), "");
  // A conf.ini without the server: that file is named, after what it holds that is no setting.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("config/qz7rv-decoder")));
  Write("config/qz7rv-decoder/conf.ini", testing::ToBytes("TCP_PORT=8001\nCOLOUR=RED\n"));
  const ProgramRun portOnly = run({"--record"});
  EXPECT_EQ(portOnly.exitCode, 2);
  EXPECT_TRUE(portOnly.err.endsWith("qz7rv: no TCP server configured (give --server HOST:PORT, or TCP_SERVER and "
                                    "TCP_PORT in " + dir.filePath("config/qz7rv-decoder/conf.ini").toUtf8() + ")\n"))
      << portOnly.err.toStdString();
  EXPECT_TRUE(portOnly.err.contains("qz7rv: " + dir.filePath("config/qz7rv-decoder/conf.ini").toUtf8() +
                                    ": COLOUR=RED is not a setting\n"))
      << portOnly.err.toStdString();
  const ProgramRun bad = run({"--record", "--server", "relay"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err.toStdString(), "qz7rv: --server needs HOST:PORT with a port from 1 to 65535\n");
}

// The table streams: no store fills, and its place is fixed by the arguments
// before anything is read, whatever the first file holds.
TEST_F(ProgramTest, TableOfAnyLengthGoesWhereTheArgumentsSay) {
  const std::string header =
      "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
      "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n";
  std::vector<Bytes> many(kMaxFrames + 1, testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0"));
  many.back() = testing::TelemetryFrame("9 1");  // the channels a short frame leaves out read 0
  const QString first = Write("first.kss", testing::PairedFends(many));
  const Bytes last = testing::PairedFends({testing::TelemetryFrame("7 0 0 0 0 1 0 0 0 0 0 0 2")});
  const QString second = Write("second.kss", last);
  const std::string unrelated = "someone else's table\r\n";
  Write("first.csv", testing::ToBytes(unrelated));

  std::string rows;
  for (int k = 0; k < kMaxFrames; ++k) rows += "5;0;0;0;0;1;0;0;0;0;0;0;0;\r\n";
  rows += "9;1;0;0;0;0;0;0;0;0;0;0;0;\r\n";
  const std::string lastRow = "7;0;0;0;0;1;0;0;0;0;0;0;2;\r\n";

  const ProgramRun beside = Start({"--csv", first, second});
  EXPECT_EQ(beside.exitCode, 0);
  EXPECT_EQ(beside.err.toStdString(), "");
  EXPECT_EQ(beside.out.toStdString(), (dir.filePath("second.csv") + "\n").toStdString());
  EXPECT_TRUE(Contents(dir.filePath("second.csv")) == header + rows + lastRow) << "second.csv is not the whole table";
  EXPECT_EQ(Contents(dir.filePath("first.csv")), unrelated);

  const ProgramRun standardOutput = Start({"--csv", first, "-"}, "C", {}, QByteArray(reinterpret_cast<const char*>(last.data()), last.size()));
  EXPECT_EQ(standardOutput.exitCode, 0);
  EXPECT_EQ(standardOutput.err.toStdString(), "");
  EXPECT_TRUE(standardOutput.out.toStdString() == header + rows + lastRow) << "standard output is not the whole table";
  EXPECT_EQ(Contents(dir.filePath("first.csv")), unrelated);
}

// A million frames make a million rows, written as they are decoded.
TEST_F(ProgramTest, MillionFramesMakeAMillionRows) {
  const QString kss = dir.filePath("month.kss");
  {
    Bytes block;
    for (int k = 0; k < 10000; ++k) {
      testing::Append(block, testing::PairedFends({testing::MillisecondTimeStampFrame(1'765'000'000'000ULL + k),
                                                   testing::TelemetryFrame("1 3615 -120 21.5 -3.25 0 1 0.125 -0.5 0.75 12 -12 1000")}));
    }
    std::ofstream out(QFile::encodeName(kss).toStdString(), std::ios::binary);
    for (int k = 0; k < 100; ++k) out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
  }
  const QString csv = dir.filePath("month.csv");
  const ProgramRun run = Start({"--csv", kss});
  QFile::remove(kss);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(run.out.toStdString(), (csv + "\n").toStdString());
  std::ifstream table(QFile::encodeName(csv).toStdString(), std::ios::binary);
  std::string line;
  long long lines = 0;
  long long wrongRows = 0;
  while (std::getline(table, line)) {
    if (lines++ > 0 && line != "1;3615;-120;21.5;-3.25;0;1;0.125;-0.5;0.75;12;-12;1000;\r") {
      ++wrongRows;
    }
  }
  EXPECT_EQ(lines, 1'000'001);
  EXPECT_EQ(wrongRows, 0);
}

#ifdef QZ7RV_DECODER_BINARY
// Scripts and services written for the window's program keep working: its
// batch and station forms are the same code, with the same bytes out.
TEST_F(ProgramTest, BothProgramsWriteTheSameTable) {
  const QString kss = Write("pass.kss", testing::PairedFends({
                                            testing::TimeStampFrame("2016-08-26 14:05:09.123 UTC"),
                                            testing::TelemetryFrame("1 3.7 -120 21.5 -3.25 0 1 0.125 -0.5 0.75 12 -12 1000"),
                                            testing::TelemetryFrame("2 3.65 100 20 -4 1 0 1 2 3 0 0 7"),
                                        }));
  auto run = [](const char* program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("LC_ALL", "de_DE.UTF-8");
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.closeWriteChannel();
    ProgramRun r;
    if (!process.waitForFinished(30000)) return r;
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
  };
  for (const QStringList& arguments : {QStringList{"--csv", "-o", "-", kss}, QStringList{"--csv", dir.filePath("none.kss"), kss},
                                       QStringList{"--record", "--server", "::1:1"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const ProgramRun station = run(QZ7RV_STATION_BINARY, arguments);
    const ProgramRun window = run(QZ7RV_DECODER_BINARY, arguments);
    EXPECT_EQ(window.exitCode, station.exitCode);
    EXPECT_EQ(window.out.toStdString(), station.out.toStdString());
    EXPECT_EQ(QString::fromUtf8(window.err).replace("qz7rv-decoder: ", "qz7rv: ").toStdString(), station.err.toStdString());
  }
  // Without --csv or --record the station's program has no window to show.
  const ProgramRun bare = run(QZ7RV_STATION_BINARY, {kss});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.err.toStdString(), "qz7rv: give --csv, --record or --submit (the window is qz7rv-decoder)\n");
}
#endif

}  // namespace
}  // namespace qz7rv
