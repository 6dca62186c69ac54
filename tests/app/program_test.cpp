// The real program, started as a user would start it, with no display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_version.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;

// Outcome of one run. exitCode stays -1 when the process did not finish within the timeout or
// ended by a signal, so any test expecting 0, 1 or 2 fails then.
struct ProgramRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs the program under a locale (default "C") and, when platform is not empty, a
// QT_QPA_PLATFORM. standardInput is what a "-" input reads.
ProgramRun Start(const QStringList& arguments, const QString& locale = "C", const QString& platform = {},
                 const QByteArray& standardInput = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without these variables no display can be reached, so a passing run shows that its path needed
  // none.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  env.insert("LC_ALL", locale);
  env.insert("LANG", locale);
  process.setProcessEnvironment(env);
  process.start(QZ7RV_DECODER_BINARY, arguments);
  process.write(standardInput);
  // Closing the write channel ends the program's standard input after standardInput. With the
  // default empty input, a "-" reader sees end of input at once instead of waiting.
  process.closeWriteChannel();
  ProgramRun run;
  // A run past 30 s or ended by a signal returns the default run: exitCode -1 and empty output.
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

// The whole file in binary mode. A file that cannot be opened gives an empty string, because the
// stream iterators start at end.
std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program started with argument bytes exactly as given; its standard
// output and error land in files of `scratch`.
RawRun StartRaw(const std::vector<std::string>& arguments, const std::string& scratch) {
  // Standard output and error go to files rather than pipes, so the parent can simply wait for the
  // child without draining anything. The dot-prefixed names sit in the scratch directory given.
  const std::string outPath = scratch + "/.stdout";
  const std::string errPath = scratch + "/.stderr";
  std::vector<std::string> all{QZ7RV_DECODER_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // execv takes a null-terminated array of mutable char pointers into `all`, which outlives the
  // child's exec and the parent's waitpid.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // In the child only: a failed open or dup2 ends it with status 120 before exec, and an execv
    // that returns ends it with 121, so such failures show as an unexpected exit code.
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0) ::_exit(120);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("LC_ALL", "C", 1);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  RawRun run;
  int status = 0;
  // A failed fork, a waitpid error or a child ended by a signal returns exitCode -1; the output
  // files are then neither read nor removed.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.exitCode = WEXITSTATUS(status);
  run.out = ReadAllOf(outPath);
  run.err = ReadAllOf(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return run;
}

// Returns "<missing>" when the file cannot be opened, so a test can tell an absent output from an
// empty one.
std::string Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

class ProgramTest : public ::testing::Test {
 protected:
  // Writes the bytes under `name` in the test's temporary directory. The path goes through
  // QFile::encodeName, so the file carries the byte name the program will be given.
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = dir.filePath(name);
    testing::WriteFile(QFile::encodeName(path).toStdString(), bytes);
    return path;
  }
  QTemporaryDir dir;
};

// With no -o, the table goes beside the input under the same base name with .csv, the space kept,
// and only its path is printed. The third frame adds no row, as the expected table shows.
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
  // Every field, the header's included, ends in ';' and every line in CRLF. Columns 8 to 10 are
  // captioned by the first frame's mode: the next test's first mode gives Sun Vector captions
  // instead.
  EXPECT_EQ(Contents(csv),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
            "Deriv. Mag X;Deriv. Mag Y;Deriv. Mag Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
            "1;3.7;-120;21.5;-3.25;0;1;0.125;-0.5;0.75;12;-12;1000;\r\n"
            "2;3.65;100;20;-4;1;0;1;2;3;0;0;7;\r\n");
}

// Both logs feed one table given by -o. The LogLine adds no row, and the second log's CRLF line
// end is read like the first log's LF.
TEST_F(ProgramTest, CsvOfTwoServerLogsToAGivenFileInADecimalCommaLocale) {
  const QString log1 = Write("a99901.log", testing::ToBytes(testing::TelemetryLine("1 3.5 2 3 4 2 6 7 8 9 10 11 12") + "\n" +
                                                             testing::LogLine("00FF") + "\n"));
  const QString log2 = Write("b99901.log", testing::ToBytes(testing::TelemetryLine("2 -0.25 0 0 0 0 0 0.5 0 0 0 0 0") + "\r\n"));
  const QString out = dir.filePath("table.csv");
  // Under de_DE.UTF-8 the numbers take decimal commas (3,5, -0,25, 0,5) while ';' stays the field
  // separator.
  const ProgramRun run = Start({"--csv", "--server-log", "-o", out, log1, log2}, "de_DE.UTF-8");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.toStdString(), (out + "\n").toStdString());
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(Contents(out),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;"
            "Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n"
            "1;3,5;2;3;4;2;6;7;8;9;10;11;12;\r\n"
            "2;-0,25;0;0;0;0;0;0,5;0;0;0;0;0;\r\n");
  // With -o given, no table is written beside either input.
  EXPECT_FALSE(QFile::exists(dir.filePath("b99901.csv")));
}

// Command-line errors exit with 2 and file problems with 1. Each problem gives one "qz7rv-decoder:
// " line on standard error, and nothing goes to standard output.
TEST_F(ProgramTest, ProblemsGiveOneLineEachAndTheirExitStatus) {
  const QString good = Write("good.kss", testing::PairedFends({testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0")}));
  const QString missing = dir.filePath("missing.kss");
  struct Case {
    QStringList arguments;
    int exitCode;
    QByteArray err;  // one line on standard error per problem
  };
  const std::vector<Case> cases{
      {{"--csv"}, 2, "qz7rv-decoder: --csv needs at least one FILE\n"},
      {{"--nonsense", good}, 2, "qz7rv-decoder: unknown option --nonsense\n"},
      {{"-dash.kss"}, 2, "qz7rv-decoder: unknown option -dash.kss\n"},
      {{"-o", "x.csv", good}, 2, "qz7rv-decoder: -o is only for --csv\n"},
      {{"--csv", "-o", dir.filePath("no/such/dir/t.csv"), good},
       1,
       "qz7rv-decoder: " + dir.filePath("no/such/dir/t.csv").toUtf8() + ": cannot be written (No such file or directory)\n"},
      // The good file is still read, but a table without the missing one's
      // frames would pass for the whole: none is written.
      {{"--csv", missing, good},
       1,
       "qz7rv-decoder: " + missing.toUtf8() + ": cannot be opened (No such file or directory)\n" +
           "qz7rv-decoder: " + dir.filePath("good.csv").toUtf8() + ": not written, as an input file could not be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = Start(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(run.out.toStdString(), "");
  }
  // Checked after every case: good.kss was read in the last case, yet no good.csv may have been
  // written beside it.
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
  // A directory whose name looks like a CSV output, for the case where -o names it.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
  const QString fifo = dir.filePath("pass.kss");
  // A FIFO for the case that checks a non-regular input is refused without being opened for
  // reading.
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
       "qz7rv-decoder: " + dir.filePath("missing.kss").toUtf8() + ": cannot be opened (No such file or directory)\n" +
           "qz7rv-decoder: " + keep.toUtf8() + ": not written, as an input file could not be read\n"},
      {"-o naming the input", {"--csv", "-o", a, a}, "qz7rv-decoder: " + a.toUtf8() + ": is the input file\n"},
      {"-o naming the input by another spelling",
       {"--csv", "-o", dir.path() + "/./a.kss", a},
       "qz7rv-decoder: " + dir.path().toUtf8() + "/./a.kss: is the input file\n"},
      {"a KISS file named rec.csv, no -o", {"--csv", recCsv}, "qz7rv-decoder: " + recCsv.toUtf8() + ": is the input file\n"},
      {"a server log as its own output", {"--csv", "--server-log", "-o", log, log}, "qz7rv-decoder: " + log.toUtf8() + ": is the input file\n"},
      {"-o naming a directory", {"--csv", "-o", dir.filePath("folder.csv"), a},
       "qz7rv-decoder: " + dir.filePath("folder.csv").toUtf8() + ": not a regular file\n"},
      {"a FIFO input is refused at once and the next file still read",
       {"--csv", "-o", keep, fifo, next},
       "qz7rv-decoder: " + fifo.toUtf8() + ": not a regular file\n" + "qz7rv-decoder: " + next.toUtf8() +
           ": 1 frame skipped\n" + "qz7rv-decoder: " + keep.toUtf8() + ": not written, as an input file could not be read\n"},
  };
  // Each case must exit with 1, print exactly its lines on standard error and nothing on standard
  // output, and leave every file below as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // keep.csv is written afresh before each case, so each case checks on its own that a failing
    // run keeps it byte for byte.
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
    // No hidden file matching .qz7rv_* may remain: such a file would be a leftover temporary
    // output.
    EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
  }
  ::close(fifoWriter);

  // As root, -o naming a copy of /dev/null or /dev/full once replaced the node.
  if (::geteuid() == 0) {
    const QString node = dir.filePath("null.csv");
    // Creating a character device node needs root. The run must refuse it as not a regular file,
    // and lstat must still find a character device there afterwards.
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    const ProgramRun run = Start({"--csv", "-o", node, a});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(), ("qz7rv-decoder: " + node + ": not a regular file\n").toStdString());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// "-" as input reads standard input, and "-o -" sends the table itself to standard output. When
// the table goes to a file, standard output holds only its path.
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
    // Removed before each case, so "<missing>" means this run created no out.csv.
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
  // 2000 copies of one frame. The assertion below makes the stream longer than twice 65536 bytes,
  // so writing it all takes the program's reading while the test waits.
  std::vector<Bytes> frames(2000, testing::TelemetryFrame("5 0 0 0 0 1 0 0 0 0 0 0 0"));
  const Bytes kiss = testing::PairedFends(frames);
  ASSERT_GT(kiss.size(), 2u * 65536u);
  const std::string earlierTable = "Mode;Battery;\r\n1;2;\r\n";
  const QString keep = dir.filePath("keep.csv");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    testing::WriteFile(QFile::encodeName(keep).toStdString(), testing::ToBytes(earlierTable));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(QZ7RV_DECODER_BINARY, {"--csv", "-o", keep, "-"});
    ASSERT_TRUE(process.waitForStarted());
    process.write(reinterpret_cast<const char*>(kiss.data()), static_cast<qint64>(kiss.size()));
    while (process.bytesToWrite() > 0 && process.state() == QProcess::Running) process.waitForBytesWritten(1000);
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(30000));
    // QProcess reports a process ended by a signal as CrashExit, with the signal number as exit
    // code. The program therefore has to end by the signal itself, not by a normal exit after it.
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
  // Paths stay raw bytes and go through StartRaw, which hands them to execv unchanged; only the
  // temporary directory's own name is encoded, once.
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
    // The printed path must be the output name's exact bytes followed by a newline. stat below
    // must then find the file under that name.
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
  // "nonexistent" names no platform plugin. The CSV run must still succeed and write a table, so
  // it never asks for one.
  const ProgramRun run = Start({"--csv", kss}, "C", "nonexistent");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.toStdString(), "");
  // Only the first caption is checked: enough to show a table was written.
  EXPECT_EQ(Contents(dir.filePath("p.csv")).substr(0, 5), "Mode;");
}

TEST_F(ProgramTest, HelpAndVersionNeedNoDisplay) {
  const ProgramRun version = Start({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // --version prints the program name and the build's kProgramVersion on one line, on standard
  // output.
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
