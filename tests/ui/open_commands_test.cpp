#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"
#include "station/batch_run.h"
#include "ui/open_commands.h"
#include "ui/telemetry_chart.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;

// Answers the open dialog with prepared selections and remembers how it was asked.
class FakeDialog : public FileDialog {
 public:
  QStringList GetOpenFileNames(QWidget*, const QString& dialogTitle, const QString& directory,
                               const QStringList& nameFilters) override {
    ++calls;
    title = dialogTitle;
    startDirectory = directory;
    filters = nameFilters;
    if (answers.empty()) return {};
    QStringList answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<QStringList> answers;  // an empty list is a cancel
  QStringList filters;
  QString title;
  QString startDirectory;
  int calls = 0;
};

// Telemetry text whose channel 0 carries `id`; channel 5 is 1 (nominal).
std::string Text(int id) { return std::to_string(id) + " 0 0 0 0 1 0 0 0 0 0 0 0"; }

class OpenCommandsTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    auto fake = std::make_unique<FakeDialog>();
    dialog = fake.get();
    commands = std::make_unique<OpenCommands>(*window, std::move(fake));
    commands->setMessageBox([this](const QString& text) { messages << text; });
    commands->setQuitHandler([this] { ++quits; });
  }
  void TearDown() override {
    commands.reset();
    WindowTest::TearDown();
  }

  QString PathOf(const QString& name) const { return dir.filePath(name); }

  // A KISS file of frames with channel 0 values first .. first + count - 1.
  QString KissFile(const QString& name, int first, int count) {
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i) frames.push_back(testing::TelemetryFrame(Text(first + i)));
    const QString path = PathOf(name);
    testing::WriteFile(QFile::encodeName(path).toStdString(), testing::PairedFends(frames));
    return path;
  }
  // A server log of such frames with LF line ends, as a server writes it.
  QString ServerLog(const QString& name, int first, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += testing::TelemetryLine(Text(first + i)) + "\n";
    const QString path = PathOf(name);
    testing::WriteFile(QFile::encodeName(path).toStdString(), testing::ToBytes(text));
    return path;
  }
  QString FileOfKind(InputKind kind, const QString& stem, int first, int count) {
    return kind == InputKind::KissFile ? KissFile(stem + ".kss", first, count) : ServerLog(stem + "99901.log", first, count);
  }

  void Choose(const QStringList& paths) { dialog->answers.push_back(paths); }
  void Trigger(InputKind kind) {
    (kind == InputKind::KissFile ? window->openKissAction() : window->openServerLogAction())->trigger();
  }

  // Channel 0 of records 1..FrameCount().
  std::vector<int> StoredIds() const {
    std::vector<int> ids;
    for (int k = 1; k <= session->FrameCount(); ++k) ids.push_back(static_cast<int>(session->Store().record(k).Values[0]));
    return ids;
  }
  static std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

  FakeDialog* dialog = nullptr;
  std::unique_ptr<OpenCommands> commands;
  QStringList messages;
  int quits = 0;
};

// A frame's values come from its own text: after a load of frames with every
// channel set, a frame of one long token shows 0 in the channels it leaves
// out, and the window's CSV of the file is the command line's, byte for byte.
TEST_F(OpenCommandsTest, TheWindowsCsvOfAFileIsTheCommandLinesAfterAnEarlierLoad) {
  for (InputKind kind : {InputKind::KissFile, InputKind::ServerLog}) {
    SCOPED_TRACE(kind == InputKind::KissFile ? "KISS files" : "server logs");
    const bool kiss = kind == InputKind::KissFile;
    const std::string full = "2861 2031 -46.07 4 5 1 7 8 9 10 11 12 13";
    std::vector<std::string> earlierTexts(200, full);
    std::vector<std::string> texts(9, "1 2 3");
    texts[6] = std::string(69, '7');  // frame 7: one token, no blank
    const auto write = [&](const QString& name, const std::vector<std::string>& frames) {
      std::string log;
      std::vector<Bytes> kissFrames;
      for (const std::string& t : frames) {
        kissFrames.push_back(testing::TelemetryFrame(t));
        log += testing::TelemetryLine(t) + "\n";
      }
      const QString path = PathOf(name);
      testing::WriteFile(Native(path), kiss ? testing::PairedFends(kissFrames) : testing::ToBytes(log));
      return path;
    };
    const QString earlier = write(kiss ? "big.kss" : "big_99901.log", earlierTexts);
    const QString later = write(kiss ? "long.kss" : "long_99901.log", texts);

    ASSERT_EQ(commands->LoadFiles({earlier}, kind).framesStored, 200);
    ASSERT_EQ(commands->LoadFiles({later}, kind).framesStored, 9);
    for (int c = 1; c < kChannelCount; ++c) EXPECT_EQ(session->Store().record(7).Values[c], 0) << "channel " << c;
    window->writeCsvAction()->trigger();
    const QString windowCsv = PathOf(kiss ? "long.csv" : "long_99901.csv");
    QFile written(windowCsv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << windowCsv.toStdString();
    const QByteArray fromWindow = written.readAll();

    CommandLine line;
    line.action = CommandLine::Action::Csv;
    line.programName = "qz7rv";
    line.inputKind = kind;
    line.filePaths = {Native(later)};
    line.outputPath = Native(PathOf("command_line.csv"));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunCsv(line, out, err), 0) << err.str();
    QFile table(PathOf("command_line.csv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    EXPECT_EQ(fromWindow.toStdString(), table.readAll().toStdString());
  }
}

// Resident memory of this process in bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Loading the same full file again and again keeps nothing of the loads
// before: the payload log holds the frames on screen only, the chart one row
// per frame, and the process grows by no more than a few MiB over ten loads.
TEST_F(OpenCommandsTest, ReloadingAFileKeepsNothingOfTheLoadsBefore) {
  const QString a = KissFile("full.kss", 1, kMaxFrames);
  window->show();
  long first = 0;
  for (int load = 1; load <= 10; ++load) {
    SCOPED_TRACE(load);
    Choose({a});
    window->openKissAction()->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(session->FrameCount(), kMaxFrames);
    EXPECT_EQ(session->PayloadLog().size(), static_cast<std::size_t>(kMaxFrames));
    EXPECT_EQ(window->chart()->rowCount(), kMaxFrames);
    if (load == 1) first = ResidentBytes();
  }
  // AddressSanitizer holds freed memory back on purpose: the resident size
  // says nothing there, the sizes above still do.
#if defined(__SANITIZE_ADDRESS__)
#define QZ7RV_RESIDENT_SIZE_MEANS_NOTHING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ7RV_RESIDENT_SIZE_MEANS_NOTHING 1
#endif
#endif
#ifdef QZ7RV_RESIDENT_SIZE_MEANS_NOTHING
  (void)first;
#else
  EXPECT_LE(ResidentBytes() - first, 3L << 20);
#endif
}

TEST_F(OpenCommandsTest, OneKissFileIsListedLoadedAndShown) {
  const QString a = KissFile("pass1.kss", 11, 3);
  Choose({a});
  window->openKissAction()->trigger();

  EXPECT_EQ(dialog->filters, QStringList({"Log Files (*.kss)", "Text Files (*.txt)", "All Files (*)"}));
  EXPECT_EQ(session->SelectedFiles(), std::vector<std::string>{Native(a)});
  EXPECT_EQ(session->CurrentInputPath(), Native(a));
  EXPECT_EQ(StoredIds(), (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(window->status(), a);
  EXPECT_EQ(window->frameCounter()->text(), "#1 / 3");
  EXPECT_EQ(window->valueField(0)->text(), "11");
  EXPECT_TRUE(window->channelSelector(kAdcsModeChannel)->isChecked());
  EXPECT_TRUE(window->openKissAction()->isEnabled());
  EXPECT_TRUE(window->openServerLogAction()->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OpenCommandsTest, SeveralFilesAreReadInTheDialogsOrderIntoOneStore) {
  for (InputKind kind : {InputKind::KissFile, InputKind::ServerLog}) {
    SCOPED_TRACE(kind == InputKind::KissFile ? "KISS files" : "server logs");
    const QString a = FileOfKind(kind, "a", 10, 2);
    const QString b = FileOfKind(kind, "b", 20, 3);
    const QString c = FileOfKind(kind, "c", 30, 1);
    Choose({c, a, b});
    Trigger(kind);
    EXPECT_EQ(session->SelectedFiles(), (std::vector<std::string>{Native(c), Native(a), Native(b)}));
    EXPECT_EQ(StoredIds(), (std::vector<int>{30, 10, 11, 20, 21, 22}));
    EXPECT_EQ(session->CurrentInputPath(), Native(b));
    EXPECT_EQ(window->status(), b);
    EXPECT_EQ(window->frameCounter()->text(), "#1 / 6");
  }
  EXPECT_EQ(dialog->filters, QStringList({"Log Files (*99901*.log)", "All Files (*)"}));
  // The server logs were written with LF line ends and are only read.
  QFile log(PathOf("a99901.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_FALSE(log.readAll().contains("\r\n"));
}

TEST_F(OpenCommandsTest, CancelChangesNothingBeforeOrAfterALoad) {
  // Before anything was chosen: nothing read, nothing emptied.
  Choose({});
  window->openKissAction()->trigger();
  EXPECT_EQ(dialog->calls, 1);
  EXPECT_TRUE(session->SelectedFiles().empty());
  EXPECT_EQ(session->FrameCount(), 0);
  EXPECT_TRUE(session->PayloadLog().empty());
  EXPECT_TRUE(session->CurrentInputPath().empty());

  const QString a = KissFile("a.kss", 1, 4);
  Choose({a});
  window->openKissAction()->trigger();
  window->frameScroller()->setValue(3);
  ASSERT_EQ(window->valueField(0)->text(), "3");
  const QString status = window->status();

  // After a load, with either command: the frames on screen stay, and the
  // listed file is not read again (not even as a server log).
  for (InputKind kind : {InputKind::KissFile, InputKind::ServerLog}) {
    Choose({});
    Trigger(kind);
    EXPECT_EQ(session->FrameCount(), 4);
    EXPECT_EQ(session->PayloadLog().size(), 4u);
    EXPECT_EQ(session->SelectedFiles(), std::vector<std::string>{Native(a)});
    EXPECT_EQ(window->valueField(0)->text(), "3");
    EXPECT_EQ(window->frameCounter()->text(), "#3 / 4");
    EXPECT_EQ(window->status(), status);
  }
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(OpenCommandsTest, SelectionLengthCountsDirectoryNamesAndSeparators) {
  const QString d = QDir::cleanPath(dir.path());
  struct Case {
    QStringList paths;
    int length;
  };
  const std::vector<Case> cases{
      {{}, 0},
      {{d + "/abc.kss"}, static_cast<int>(d.size()) + 8},
      {{d + "/a.kss", d + "/bb.kss"}, static_cast<int>(d.size()) + 1 + 5 + 1 + 6},
      // A file from elsewhere counts with its whole path.
      {{d + "/a.kss", "/x/y.kss"}, static_cast<int>(d.size()) + 1 + 5 + 1 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.join(',').toStdString());
    EXPECT_EQ(SelectionTextLength(c.paths), c.length);
  }
}

TEST_F(OpenCommandsTest, ASelectionBeyond2048CharactersIsRefusedWithTheMessage) {
  const QString earlier = KissFile("earlier.kss", 7, 2);
  Choose({earlier});
  window->openKissAction()->trigger();

  // Eight files whose directory, names and separators take exactly 2048
  // characters fit; one character more does not.
  const int directory = static_cast<int>(QDir::cleanPath(dir.path()).size());
  const int nameChars = 2048 - directory - 8;
  auto selection = [&](int extra) {
    QStringList paths;
    for (int k = 0; k < 8; ++k) {
      const int length = nameChars / 8 + (k < nameChars % 8 ? 1 : 0) + (k == 0 ? extra : 0);
      const QString stem = QString("f%1_").arg(k);
      paths << PathOf(stem + QString(length - static_cast<int>(stem.size()) - 4, 'x') + ".kss");
    }
    return paths;
  };
  const QStringList tooLong = selection(1);
  ASSERT_EQ(SelectionTextLength(tooLong), 2049);
  for (int k = 0; k < 8; ++k) KissFile(QFileInfo(tooLong[k]).fileName(), 100 + k, 1);
  Choose(tooLong);
  window->openKissAction()->trigger();
  EXPECT_EQ(messages, QStringList{"Es wurden zu viele Dateien ausgewählt!"});
  EXPECT_EQ(session->SelectedFiles(), std::vector<std::string>{Native(earlier)});
  EXPECT_EQ(StoredIds(), (std::vector<int>{7, 8}));
  EXPECT_EQ(window->valueField(0)->text(), "7");

  const QStringList fits = selection(0);
  ASSERT_EQ(SelectionTextLength(fits), 2048);
  for (int k = 0; k < 8; ++k) KissFile(QFileInfo(fits[k]).fileName(), 200 + k, 1);
  Choose(fits);
  window->openKissAction()->trigger();
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(StoredIds(), (std::vector<int>{200, 201, 202, 203, 204, 205, 206, 207}));
}

TEST_F(OpenCommandsTest, AFileThatFailsIsReportedAndTheOthersAreStillRead) {
  // A FIFO whose writer never closes once hung the window: it is refused at
  // once, like a directory.
  const QString fifo = PathOf("pass99901.log");
  ASSERT_EQ(::mkfifo(Native(fifo).c_str(), 0600), 0);
  const int fifoWriter = ::open(Native(fifo).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifoWriter, 0);
  const QString folder = PathOf("folder99901.log");
  ASSERT_TRUE(QDir().mkdir(folder));
  for (InputKind kind : {InputKind::KissFile, InputKind::ServerLog}) {
    SCOPED_TRACE(kind == InputKind::KissFile ? "KISS files" : "server logs");
    const QString good1 = FileOfKind(kind, "good1", 1, 2);
    const QString missing = PathOf("missing99901.log");
    const QString good2 = FileOfKind(kind, "good2", 5, 3);
    Choose({good1, missing, fifo, folder, good2});
    Trigger(kind);
    EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 5, 6, 7}));
    EXPECT_EQ(window->status(), missing + ": cannot be opened (No such file or directory); " + fifo +
                                    ": not a regular file; " + folder + ": not a regular file");
    // The tooltip holds them one a line.
    EXPECT_EQ(window->statusLine()->toolTip(), missing + ": cannot be opened (No such file or directory)\n" + fifo +
                                                   ": not a regular file\n" + folder + ": not a regular file");
    EXPECT_EQ(session->CurrentInputPath(), Native(good2));
    EXPECT_EQ(window->frameCounter()->text(), "#1 / 5");
    EXPECT_TRUE(window->openKissAction()->isEnabled());
  }
  ::close(fifoWriter);
}

// A load that stores no frame shows no frame: not what the load before left
// in the records. The status line says why.
TEST_F(OpenCommandsTest, AnEmptyFileAfterAFullOneShowsNoFrameAndSaysWhy) {
  const QString full = KissFile("short.kss", 3615, 4);
  const QString empty = PathOf("empty.kss");
  testing::WriteFile(Native(empty), {});
  const QString foreign = PathOf("foreign.kss");
  testing::WriteFile(Native(foreign), testing::PairedFends({testing::TelemetryFrame(Text(1), "DL0ABC")}));
  const QString missing = PathOf("missing.kss");
  struct Case {
    QStringList files;
    QString status;
  };
  const Case cases[] = {
      {{empty}, empty + ": no QZ7RV frames"},
      {{foreign, empty}, foreign + ": no QZ7RV frames; " + empty + ": no QZ7RV frames"},
      {{missing}, missing + ": cannot be opened (No such file or directory)"},  // its own reason, as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    Choose({full});
    window->openKissAction()->trigger();
    ASSERT_EQ(window->valueField(0)->text(), "3615");
    Choose(c.files);
    window->openKissAction()->trigger();
    EXPECT_EQ(session->FrameCount(), 0);
    EXPECT_EQ(window->status(), c.status);
    EXPECT_EQ(window->frameCounter()->text(), "#1 / 0");
    for (int i = 0; i < kChannelCount; ++i) EXPECT_TRUE(window->valueField(i)->text().isEmpty()) << i;
    EXPECT_TRUE(window->timeLabel()->text().isEmpty());
    EXPECT_EQ(window->chart()->rowCount(), 0);
  }
  // Files with frames say nothing of the kind, beside one without.
  Choose({empty, full});
  window->openKissAction()->trigger();
  EXPECT_EQ(window->status(), empty + ": no QZ7RV frames");
  EXPECT_EQ(window->valueField(0)->text(), "3615");
}

// The dialogs are titled as their commands and open where the last file
// opened in this run lies; before any, in the home directory.
TEST_F(OpenCommandsTest, DialogsAreTitledAndStartWhereTheLastFileWas) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("passes/day1"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("logs"));
  const QString kiss = KissFile("passes/day1/a.kss", 1, 1);
  const QString log = ServerLog("logs/b99901.log", 2, 1);

  window->openKissAction()->trigger();  // cancelled
  EXPECT_EQ(dialog->title, "Open KISS File");
  EXPECT_EQ(dialog->startDirectory, QDir::homePath());

  Choose({log});
  window->openServerLogAction()->trigger();
  EXPECT_EQ(dialog->title, "Open Serverlog File");
  EXPECT_EQ(dialog->startDirectory, QDir::homePath());

  window->openKissAction()->trigger();
  EXPECT_EQ(dialog->startDirectory, dir.filePath("logs"));

  // Files given on the command line or dropped count as opened as well.
  commands->LoadFiles({kiss}, InputKind::KissFile);
  window->openServerLogAction()->trigger();
  EXPECT_EQ(dialog->startDirectory, dir.filePath("passes/day1"));
  EXPECT_EQ(dialog->calls, 4);
}

TEST_F(OpenCommandsTest, SkippedFramesAreNamedAfterTheLastFile) {
  // Two frames of the satellite cut too short to carry the telemetry text.
  Bytes shortFrame = testing::TelemetryFrame(Text(0));
  shortFrame.resize(40);
  const QString a = PathOf("short.kss");
  testing::WriteFile(Native(a), testing::PairedFends({shortFrame, testing::TelemetryFrame(Text(3)), shortFrame}));
  const QString b = KissFile("b.kss", 4, 1);
  const LoadSummary summary = commands->LoadFiles({a, b}, InputKind::KissFile);
  EXPECT_EQ(StoredIds(), (std::vector<int>{3, 4}));
  EXPECT_EQ(summary.filesRead, 2);
  EXPECT_FALSE(summary.fileFailed);
  EXPECT_EQ(window->status(), a + ": 2 frames skipped");
}

TEST_F(OpenCommandsTest, AFullStoreEndsTheLoadWithItsMessage) {
  for (InputKind kind : {InputKind::KissFile, InputKind::ServerLog}) {
    SCOPED_TRACE(kind == InputKind::KissFile ? "KISS files" : "server logs");
    const QString big = FileOfKind(kind, "big", 1, kMaxFrames - 2);
    const QString over = FileOfKind(kind, "over", 20000, 5);
    const QString after = FileOfKind(kind, "after", 30000, 1);
    Choose({big, over, after});
    Trigger(kind);
    EXPECT_EQ(session->FrameCount(), kMaxFrames);
    EXPECT_EQ(session->Store().record(kMaxFrames).Values[0], 20001);
    EXPECT_EQ(window->status(), "frame store full (10000 frames)");
    EXPECT_EQ(session->CurrentInputPath(), Native(over));  // the file after it was not read
    EXPECT_EQ(window->frameCounter()->text(), "#1 / 10000");
  }
}

TEST_F(OpenCommandsTest, ATcpFrameArrivingDuringAYieldTakesTheNextRecord) {
  commands->setYieldInterval(std::chrono::milliseconds(0));
  const QString a = KissFile("a.kss", 1, 3);
  bool checkedDuringLoad = false;
  QTimer tcp;
  tcp.setInterval(0);
  QObject::connect(&tcp, &QTimer::timeout, [&] {
    if (session->FrameCount() != 1) return;
    tcp.stop();
    // What the TCP client does with a received frame.
    session->StoreFrame("", Text(99));
    window->RefreshAfterLoad();
    // Meanwhile the load holds the busy pointer and refuses another command.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(window->openKissAction()->isEnabled());
    EXPECT_FALSE(window->openServerLogAction()->isEnabled());
    commands->OpenServerLogs();
    EXPECT_EQ(dialog->calls, 1);
    EXPECT_TRUE(commands->LoadFiles({a}, InputKind::KissFile).refused);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    checkedDuringLoad = true;
  });
  Choose({a});
  tcp.start();
  window->openKissAction()->trigger();
  EXPECT_TRUE(checkedDuringLoad);
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 99, 2, 3}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(window->openKissAction()->isEnabled());
}

TEST_F(OpenCommandsTest, ExitOrClosingTheWindowDuringALoadStopsItAtOnce) {
  for (bool exitCommand : {true, false}) {
    SCOPED_TRACE(exitCommand ? "Exit" : "window closed");
    commands->setYieldInterval(std::chrono::milliseconds(0));
    const QString a = KissFile("a.kss", 1, 50);
    const QString b = KissFile("b.kss", 100, 5);
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (session->FrameCount() < 2) return;
      timer.stop();
      if (exitCommand) {
        window->exitAction()->trigger();
      } else {
        window->close();
      }
    });
    timer.start();
    const int quitsBefore = quits;
    const LoadSummary summary = commands->LoadFiles({a, b}, InputKind::KissFile);
    EXPECT_EQ(quits - quitsBefore, exitCommand ? 1 : 0);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(session->FrameCount(), 2);
    EXPECT_EQ(session->CurrentInputPath(), Native(a));  // b was never started
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

TEST_F(OpenCommandsTest, DroppedFilesLoadAsLogsOnlyWhenEveryNameEndsInLog) {
  const QString log1 = ServerLog("one.log", 1, 2);
  const QString log2 = ServerLog("two.LOG", 3, 1);
  const QString kss = KissFile("three.kss", 7, 1);
  struct Case {
    QStringList files;
    std::vector<int> ids;
  };
  const std::vector<Case> cases{
      {{log1, log2}, {1, 2, 3}},
      {{kss}, {7}},
      {{log1, kss}, {7}},  // read as KISS files: the log holds no frame in that form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.join(',').toStdString());
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : c.files) urls << QUrl::fromLocalFile(f);
    urls << QUrl("https://example.org/x.log");  // not a local file: left out
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QSignalSpy finished(commands.get(), &OpenCommands::loadFinished);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(StoredIds(), c.ids);
    EXPECT_EQ(session->SelectedFiles().size(), static_cast<std::size_t>(c.files.size()));
  }

  // A drag of nothing but web addresses is not taken.
  QMimeData web;
  web.setUrls({QUrl("https://example.org/x.kss")});
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
}  // namespace qz7rv
