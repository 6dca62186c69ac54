/*
 * Checks that CaptureScreenshot saves the main window's client area as a bitmap with the two
 * marked controls removed, puts those controls back afterwards, and then reports the result and
 * starts the converter. Each test builds a StandInWindow and points a Session at its own temporary
 * directory from the ScreenshotTest fixture. It fills in only the ScreenshotHooks it wants to
 * observe, then inspects the returned ScreenshotResult, the file on disk and the widgets. The
 * fixture puts PATH back after every test, because the converter tests rewrite it.
 */
#include "export/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

// Creates the one QApplication on the first call and returns it on later calls. argc and argv are
// static because QApplication keeps referring to them for its whole life, so locals would leave it
// pointing at dead storage.
QApplication& App() {
  static int argc = 1;
  static char name[] = "export_ui_tests";
  static char* argv[] = {name, nullptr};
  // Kept until the process ends: destroying it among the exit-time statics
  // would outlive the Qt objects it relies on.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A pixel of kBackground where a control sat shows that the control was removed, and a pixel of
// kMarker shows that it was not. The 240s also come back as the -transpcolor arguments.
const QColor kBackground(240, 240, 240);
const QColor kMarker(255, 0, 0);

// A stand-in for the main window: a menu bar over a 710 x 477 client area
// holding the two controls that must stay out of the picture, painted in a
// colour found nowhere else, and the status line.
struct StandInWindow {
  QMainWindow window;
  // Becomes owned by window once it is set as the central widget; the saved bitmap must have
  // exactly its 710 x 477 size.
  QWidget* client;
  // check1 and command1 must be missing from the saved picture and visible again after the
  // capture.
  QCheckBox* check1;
  QPushButton* command1;
  // Read-only line that receives the status text when no SetStatus hook is given.
  QLineEdit* text4;

  StandInWindow() {
    window.menuBar()->addMenu(QStringLiteral("File"));
    client = new QWidget;
    client->setFixedSize(710, 477);
    client->setAutoFillBackground(true);
    QPalette p = client->palette();
    p.setColor(QPalette::Window, kBackground);
    client->setPalette(p);
    window.setCentralWidget(client);

    auto* frame1 = new QWidget(client);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(8, 128, 697, 313);
    // check1 sits inside Frame1, so its position in client coordinates is Frame1's offset plus its
    // own: 8 + 656 = 664 across and 128 + 288 = 416 down.
    check1 = new QCheckBox(QStringLiteral("B"), frame1);
    check1->setObjectName(QStringLiteral("Check1"));
    check1->setGeometry(656, 288, 25, 17);
    command1 = new QPushButton(QStringLiteral("S"), client);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(8, 448, 33, 21);
    // No border and a marker fill make a point of the control's own background read exactly
    // 255,0,0 in a grab.
    for (QWidget* w : {static_cast<QWidget*>(check1), static_cast<QWidget*>(command1)}) {
      w->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0); border: none;"));
      w->setAutoFillBackground(true);
    }
    text4 = new QLineEdit(client);
    text4->setObjectName(QStringLiteral("Text4"));
    text4->setReadOnly(true);
    text4->setGeometry(48, 448, 481, 19);

    // Showing the window and running the event loop once gives the widgets their geometry and
    // paints them before any grab.
    window.show();
    QApplication::processEvents();
  }

  // A point of the control's own background, clear of its caption and box.
  static QPoint MarkerPoint(QWidget* w, QWidget* client) { return w->mapTo(client, QPoint(w->width() - 2, 1)); }
};

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets cannot be made before a QApplication exists, so App() runs first in every test.
    App();
    oldPath_ = qgetenv("PATH");
    // The process id and the test name keep parallel runs and separate tests apart; remove_all
    // clears anything left by an earlier run that was cut short.
    dir_ = fs::temp_directory_path() /
           ("qz7rv_shot_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // bin stays empty unless a converter script is installed; the no-converter test uses it alone
    // as PATH.
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override {
    qputenv("PATH", oldPath_);
    fs::remove_all(dir_);
  }

  // An "nconvert" that writes its arguments, each ended by a NUL, to args.
  void InstallStandInConverter() {
    const fs::path script = dir_ / "bin" / "nconvert";
    const std::string out = (dir_ / "args").string();
    QFile f(QString::fromStdString(script.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes to args.part and then renames it to args, so RecordedArguments, which
    // waits for args to appear, never reads a half-written list. printf with '%s\0' keeps
    // arguments that contain blanks as single entries.
    f.write(("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n")
                .c_str());
    f.close();
    // Without the execute bit the script would be found on PATH but could not be run.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Putting bin first makes this script the one found, ahead of any converter elsewhere on PATH.
    qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string()) + ":" + oldPath_);
  }

  QStringList RecordedArguments() {
    const QString path = QString::fromStdString((dir_ / "args").string());
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < 10000) QThread::msleep(10);
    QFile f(path);
    // A one-item marker list makes the comparison fail with a readable reason instead of an empty
    // list.
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<converter never ran>")};
    QByteArray bytes = f.readAll();
    // Every argument ends in a NUL, so without the chop "-out\0png\0" would split into "-out",
    // "png" and an extra empty item.
    if (bytes.endsWith('\0')) bytes.chop(1);
    QStringList args;
    for (const QByteArray& a : bytes.split('\0')) args << QString::fromUtf8(a);
    return args;
  }

  fs::path dir_;
  QByteArray oldPath_;
};

TEST_F(ScreenshotTest, SavesTheClientAreaWithoutTheTwoControlsAndStartsTheConverter) {
  StandInWindow w;
  // The fixture shows the fault it looks for: the controls are in a plain grab.
  const QImage withControls = w.client->grab().toImage();
  // Proving the marker is present in a plain grab makes the later background check show that the
  // control was removed, rather than that the point was wrong.
  ASSERT_EQ(withControls.pixelColor(StandInWindow::MarkerPoint(w.check1, w.client)), kMarker);
  ASSERT_EQ(withControls.pixelColor(StandInWindow::MarkerPoint(w.command1, w.client)), kMarker);

  InstallStandInConverter();
  // A directory whose name holds blanks and shell characters.
  const fs::path shots = dir_ / "shot dir $HOME 'q' ;x";
  fs::create_directories(shots);
  Session s;
  // The trailing separator is needed because the image directory is joined to the file name
  // exactly as written.
  s.ImageDirectory = shots.string() + "/";
  s.CurrentInputPath = "/data/frames.kss";

  QStringList statuses;
  bool messageShown = false;
  ScreenshotHooks hooks;
  hooks.SetStatus = [&](const QString& t) { statuses << t; };
  hooks.ShowInformation = [&](QWidget*, const QString&, const QString&) { messageShown = true; };
  const ScreenshotResult r = CaptureScreenshot(w.window, s, hooks);

  const QString bmp = QString::fromStdString((shots / "qz7rv_frames.bmp").string());
  const QString png = QString::fromStdString((shots / "qz7rv_frames.png").string());
  EXPECT_EQ(r.BitmapPath, bmp);
  EXPECT_TRUE(r.Saved);
  EXPECT_TRUE(r.ConverterStarted);
  EXPECT_FALSE(messageShown);
  // The order matters: the bitmap is reported first, then the converted PNG replaces that status.
  EXPECT_EQ(statuses, (QStringList{bmp + " saved", png + " converted and saved"}));
  EXPECT_EQ(r.StatusText, png + " converted and saved");
  EXPECT_TRUE(w.check1->isVisible());
  EXPECT_TRUE(w.command1->isVisible());

  QFile file(bmp);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("BM"));
  const QImage saved(bmp, "BMP");
  ASSERT_EQ(saved.size(), QSize(710, 477));
  EXPECT_EQ(saved.pixelColor(StandInWindow::MarkerPoint(w.check1, w.client)), kBackground);
  EXPECT_EQ(saved.pixelColor(StandInWindow::MarkerPoint(w.command1, w.client)), kBackground);
  // Scanning every pixel catches marker colour left anywhere, such as a control's edge, not only
  // at the two sampled points.
  for (int y = 0; y < saved.height(); ++y) {
    for (int x = 0; x < saved.width(); ++x) {
      ASSERT_NE(saved.pixelColor(x, y), kMarker) << x << "," << y;
    }
  }

  // The transparent colour is kBackground's 240,240,240, and the last argument is the bitmap path
  // unchanged, despite its blanks and shell characters.
  EXPECT_EQ(RecordedArguments(), (QStringList{"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256",
                                              "-quiet", "-D", bmp}));
}

TEST_F(ScreenshotTest, WithoutConverterTheMessageBoxIsShownAndTheBitmapStays) {
  StandInWindow w;
  // PATH is set to the empty bin directory alone, so no converter can be found.
  qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string()));  // holds no nconvert
  Session s;
  s.ImageDirectory = dir_.string() + "/";
  s.CurrentInputPath = "/logs/pass.log";

  int shown = 0;
  QWidget* parent = nullptr;
  QString title, text;
  bool controlsVisibleAtMessage = false;
  ScreenshotHooks hooks;  // status goes to the window's status line
  hooks.ShowInformation = [&](QWidget* p, const QString& ti, const QString& te) {
    ++shown;
    parent = p;
    title = ti;
    text = te;
    // Recorded inside the hook, this shows that the controls were already visible again when the
    // message appeared.
    controlsVisibleAtMessage = w.check1->isVisible() && w.command1->isVisible();
  };
  const ScreenshotResult r = CaptureScreenshot(w.window, s, hooks);

  const QString bmp = QString::fromStdString((dir_ / "qz7rv_pass.bmp").string());
  EXPECT_TRUE(r.Saved);
  EXPECT_FALSE(r.ConverterStarted);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(parent, &w.window);
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(text, "nconvert.exe not found");
  EXPECT_TRUE(controlsVisibleAtMessage);
  // With no SetStatus hook, the status lands in the window's text4 line.
  EXPECT_EQ(w.text4->text(), bmp + " saved");
  // The bitmap stays on disk even though the conversion could not start.
  EXPECT_EQ(QImage(bmp).size(), QSize(710, 477));
}

TEST_F(ScreenshotTest, BitmapThatCannotBeSavedIsReportedAndNothingStarts) {
  StandInWindow w;
  w.command1->hide();  // hidden by the start-up setting: stays hidden
  std::ofstream(dir_ / "plain-file") << "x";
  Session s;
  // A regular file used as a directory makes creating the bitmap fail with "Not a directory".
  s.ImageDirectory = (dir_ / "plain-file").string() + "/";  // not a directory
  s.CurrentInputPath = "frames.kss";

  bool started = false, messageShown = false;
  ScreenshotHooks hooks;
  hooks.StartDetached = [&](const QString&, const QStringList&) { return started = true; };
  hooks.ShowInformation = [&](QWidget*, const QString&, const QString&) { messageShown = true; };
  const ScreenshotResult r = CaptureScreenshot(w.window, s, hooks);

  const QString bmp = QString::fromStdString((dir_ / "plain-file").string()) + "/qz7rv_frames.bmp";
  EXPECT_FALSE(r.Saved);
  EXPECT_FALSE(started);
  EXPECT_FALSE(messageShown);
  // The status holds the bitmap path followed by the system's reason for the failure.
  EXPECT_EQ(w.text4->text(), bmp + ": cannot be written (Not a directory)");
  EXPECT_TRUE(w.check1->isVisible());
  // Only controls that were visible before the capture are shown again afterwards.
  EXPECT_TRUE(w.command1->isHidden());
}

// A FIFO where the bitmap should go (nobody reading it) would have blocked
// the window; like any other output, only a regular file is replaced.
TEST_F(ScreenshotTest, BitmapPathThatIsNoRegularFileIsRefused) {
  StandInWindow w;
  const std::string fifo = (dir_ / "qz7rv_frames.bmp").string();
  // Permissions 0600 are enough for the writer to try to open it; the test expects it to refuse
  // instead of opening it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Session s;
  s.ImageDirectory = dir_.string() + "/";
  s.CurrentInputPath = "frames.kss";
  bool started = false;
  ScreenshotHooks hooks;
  hooks.StartDetached = [&](const QString&, const QStringList&) { return started = true; };
  const ScreenshotResult r = CaptureScreenshot(w.window, s, hooks);
  EXPECT_FALSE(r.Saved);
  EXPECT_FALSE(started);
  EXPECT_EQ(w.text4->text().toStdString(), fifo + ": not a regular file");
  // The FIFO is still there afterwards: it was neither opened for writing nor replaced.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ScreenshotTest, SecondCaptureReplacesTheBitmap) {
  StandInWindow w;
  Session s;
  s.ImageDirectory = dir_.string() + "/";
  ScreenshotHooks hooks;
  hooks.StartDetached = [](const QString&, const QStringList&) { return true; };
  // With no CurrentInputPath, the name part is empty, which gives "qz7rv_.bmp".
  const QString bmp = QString::fromStdString((dir_ / "qz7rv_.bmp").string());  // no input file
  {
    QFile old(bmp);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A 710 x 477 bitmap at up to 32 bits per pixel is at most about 1.36 MB, so a size below
    // 2,000,000 bytes shows that none of the old file's tail survives.
    old.write(QByteArray(2'000'000, 'x'));
  }
  const ScreenshotResult r = CaptureScreenshot(w.window, s, hooks);
  EXPECT_EQ(r.BitmapPath, bmp);
  EXPECT_EQ(w.text4->text(), QString::fromStdString((dir_ / "qz7rv_.png").string()) + " converted and saved");
  EXPECT_EQ(QImage(bmp).size(), QSize(710, 477));
  EXPECT_LT(QFile(bmp).size(), 2'000'000);
}

}  // namespace
}  // namespace qz7rv
