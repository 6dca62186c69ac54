#include "ui/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qz7rv {
namespace {

namespace fs = std::filesystem;

QApplication& App() {
  static int argc = 1;
  static char name[] = "export_ui_tests";
  static char* argv[] = {name, nullptr};
  // Kept until the process ends: destroying it among the exit-time statics
  // would outlive the Qt objects it relies on.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

const QColor kBackground(240, 240, 240);
const QColor kMarker(255, 0, 0);

// A stand-in for the main window: a menu bar over a 710 x 477 client area
// holding the two controls that must stay out of the picture, painted in a
// colour found nowhere else, and the status line.
struct StandInWindow {
  QMainWindow window;
  QWidget* client;
  QCheckBox* check1;
  QPushButton* command1;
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
    check1 = new QCheckBox(QStringLiteral("B"), frame1);
    check1->setObjectName(QStringLiteral("Check1"));
    check1->setGeometry(656, 288, 25, 17);
    command1 = new QPushButton(QStringLiteral("S"), client);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(8, 448, 33, 21);
    for (QWidget* w : {static_cast<QWidget*>(check1), static_cast<QWidget*>(command1)}) {
      w->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0); border: none;"));
      w->setAutoFillBackground(true);
    }
    text4 = new QLineEdit(client);
    text4->setObjectName(QStringLiteral("Text4"));
    text4->setReadOnly(true);
    text4->setGeometry(48, 448, 481, 19);

    window.show();
    QApplication::processEvents();
  }

  // What the window hands the command; the status goes to `status`, or into the status line.
  ScreenshotWidgets Widgets(std::function<void(const QString&)> status = {}) {
    ScreenshotWidgets widgets;
    widgets.clientArea = client;
    widgets.hidden = {check1, command1};
    widgets.texts = {text4};
    widgets.SetStatus = status ? status : [this](const QString& t) { text4->setText(t); };
    return widgets;
  }

  // A point of the control's own background, clear of its caption and box.
  static QPoint MarkerPoint(QWidget* w, QWidget* client) { return w->mapTo(client, QPoint(w->width() - 2, 1)); }
};

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    oldPath_ = qgetenv("PATH");
    dir_ = fs::temp_directory_path() /
           ("qz7rv_shot_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    // No converter anywhere on PATH: the PNG must not need one.
    qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string()));
  }
  void TearDown() override {
    qputenv("PATH", oldPath_);
    fs::remove_all(dir_);
  }

  static QByteArray Head(const QString& path, int bytes) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
  }

  fs::path dir_;
  QByteArray oldPath_;
};

TEST_F(ScreenshotTest, SavesTheClientAreaWithoutTheTwoControlsAsBitmapAndPng) {
  StandInWindow w;
  // The fixture shows the fault it looks for: the controls are in a plain grab.
  const QImage withControls = w.client->grab().toImage();
  ASSERT_EQ(withControls.pixelColor(StandInWindow::MarkerPoint(w.check1, w.client)), kMarker);
  ASSERT_EQ(withControls.pixelColor(StandInWindow::MarkerPoint(w.command1, w.client)), kMarker);

  // A directory whose name holds blanks and shell characters.
  const fs::path shots = dir_ / "shot dir $HOME 'q' ;x";
  fs::create_directories(shots);
  Session s;
  s.SetImageDirectory(shots.string() + "/");
  s.SetCurrentInputPath("/data/frames.kss");

  QStringList statuses;
  const ScreenshotResult r = CaptureScreenshot(w.Widgets([&](const QString& t) { statuses << t; }), s);

  const QString bmp = QString::fromStdString((shots / "qz7rv_frames.bmp").string());
  const QString png = QString::fromStdString((shots / "qz7rv_frames.png").string());
  EXPECT_EQ(r.BitmapPath, bmp);
  EXPECT_EQ(r.PngPath, png);
  EXPECT_TRUE(r.Saved);
  EXPECT_TRUE(r.PngSaved);
  EXPECT_EQ(statuses, (QStringList{bmp + " saved", png + " converted and saved"}));
  EXPECT_EQ(r.StatusText, png + " converted and saved");
  EXPECT_TRUE(w.check1->isVisible());
  EXPECT_TRUE(w.command1->isVisible());

  EXPECT_EQ(Head(bmp, 2), QByteArray("BM"));
  EXPECT_EQ(Head(png, 8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  const QImage saved(bmp, "BMP");
  ASSERT_EQ(saved.size(), QSize(710, 477));
  EXPECT_EQ(saved.pixelColor(StandInWindow::MarkerPoint(w.check1, w.client)), kBackground);
  EXPECT_EQ(saved.pixelColor(StandInWindow::MarkerPoint(w.command1, w.client)), kBackground);
  for (int y = 0; y < saved.height(); ++y) {
    for (int x = 0; x < saved.width(); ++x) {
      ASSERT_NE(saved.pixelColor(x, y), kMarker) << x << "," << y;
    }
  }
  // The PNG is the same picture, pixel for pixel, opaque.
  const QImage pngImage(png, "PNG");
  ASSERT_EQ(pngImage.size(), saved.size());
  EXPECT_EQ(pngImage.convertToFormat(QImage::Format_RGB32), saved.convertToFormat(QImage::Format_RGB32));
}

// Text selected in a line edit that has the focus is not selected in the
// picture, and the keyboard focus on "S" comes back to it after the capture.
TEST_F(ScreenshotTest, NoSelectionIsCapturedAndTheFocusReturns) {
  StandInWindow w;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  w.text4->setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMM"));
  w.text4->setFocus();
  w.text4->selectAll();
  QApplication::processEvents();
  const QColor highlight = w.text4->palette().color(QPalette::Highlight);
  const auto highlightedAt = [&](const QImage& image, const QRect& area) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, area.center().y()) == highlight) return true;
    }
    return false;
  };
  // The fixture shows the fault: the selection is drawn in a plain grab.
  ASSERT_TRUE(highlightedAt(w.client->grab().toImage(), w.text4->geometry()));

  Session s;
  s.SetImageDirectory(dir_.string() + "/");
  s.SetCurrentInputPath("frames.kss");
  const ScreenshotWidgets silent = w.Widgets([](const QString&) {});
  ASSERT_TRUE(CaptureScreenshot(silent, s).Saved);
  EXPECT_FALSE(highlightedAt(QImage(QString::fromStdString((dir_ / "qz7rv_frames.bmp").string())), w.text4->geometry()));

  w.command1->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.command1);
  ASSERT_TRUE(CaptureScreenshot(silent, s).Saved);
  EXPECT_EQ(QApplication::focusWidget(), w.command1);
}

TEST_F(ScreenshotTest, BitmapThatCannotBeSavedIsReportedAndNoPngIsWritten) {
  StandInWindow w;
  w.command1->hide();  // hidden by the start-up setting: stays hidden
  std::ofstream(dir_ / "plain-file") << "x";
  Session s;
  s.SetImageDirectory((dir_ / "plain-file").string() + "/");  // not a directory
  s.SetCurrentInputPath("frames.kss");

  const ScreenshotResult r = CaptureScreenshot(w.Widgets(), s);

  const QString bmp = QString::fromStdString((dir_ / "plain-file").string()) + "/qz7rv_frames.bmp";
  EXPECT_FALSE(r.Saved);
  EXPECT_FALSE(r.PngSaved);
  EXPECT_TRUE(r.PngPath.isEmpty());
  EXPECT_EQ(w.text4->text(), bmp + ": cannot be written (Not a directory)");
  EXPECT_TRUE(w.check1->isVisible());
  EXPECT_TRUE(w.command1->isHidden());
}

TEST_F(ScreenshotTest, PngThatCannotBeWrittenIsReportedAndTheBitmapStays) {
  StandInWindow w;
  Session s;
  s.SetImageDirectory(dir_.string() + "/");
  s.SetCurrentInputPath("/logs/pass.log");
  fs::create_directories(dir_ / "qz7rv_pass.png");  // a directory where the PNG would go

  const ScreenshotResult r = CaptureScreenshot(w.Widgets(), s);

  const QString bmp = QString::fromStdString((dir_ / "qz7rv_pass.bmp").string());
  const QString png = QString::fromStdString((dir_ / "qz7rv_pass.png").string());
  EXPECT_TRUE(r.Saved);
  EXPECT_FALSE(r.PngSaved);
  EXPECT_EQ(w.text4->text(), png + ": not a regular file");
  EXPECT_EQ(QImage(bmp).size(), QSize(710, 477));
}

// A FIFO where the bitmap should go (nobody reading it) would have blocked
// the window; like any other output, only a regular file is replaced.
TEST_F(ScreenshotTest, BitmapPathThatIsNoRegularFileIsRefused) {
  StandInWindow w;
  const std::string fifo = (dir_ / "qz7rv_frames.bmp").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Session s;
  s.SetImageDirectory(dir_.string() + "/");
  s.SetCurrentInputPath("frames.kss");
  const ScreenshotResult r = CaptureScreenshot(w.Widgets(), s);
  EXPECT_FALSE(r.Saved);
  EXPECT_FALSE(r.PngSaved);
  EXPECT_FALSE(fs::exists(dir_ / "qz7rv_frames.png"));
  EXPECT_EQ(w.text4->text().toStdString(), fifo + ": not a regular file");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ScreenshotTest, SecondCaptureReplacesBothFiles) {
  StandInWindow w;
  Session s;
  s.SetImageDirectory(dir_.string() + "/");
  const QString bmp = QString::fromStdString((dir_ / "qz7rv_.bmp").string());  // no input file
  const QString png = QString::fromStdString((dir_ / "qz7rv_.png").string());
  for (const QString& path : {bmp, png}) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(2'000'000, 'x'));
  }
  const ScreenshotResult r = CaptureScreenshot(w.Widgets(), s);
  EXPECT_EQ(r.BitmapPath, bmp);
  EXPECT_EQ(w.text4->text(), png + " converted and saved");
  EXPECT_EQ(QImage(bmp).size(), QSize(710, 477));
  EXPECT_EQ(QImage(png).size(), QSize(710, 477));
  EXPECT_LT(QFile(bmp).size(), 2'000'000);
  EXPECT_LT(QFile(png).size(), 2'000'000);
}

// Run a second time with QT_SCALE_FACTOR=2 (see tests/CMakeLists.txt): the
// files then hold twice as many pixels each way.
TEST_F(ScreenshotTest, KeepsTheDevicePixelsOfTheWindow) {
  StandInWindow w;
  const qreal scale = w.client->devicePixelRatioF();
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    ASSERT_EQ(scale, 2.0);
  }
  Session s;
  s.SetImageDirectory(dir_.string() + "/");
  s.SetCurrentInputPath("frames.kss");
  const ScreenshotResult r = CaptureScreenshot(w.Widgets(), s);
  ASSERT_TRUE(r.PngSaved);
  const QSize pixels(qRound(710 * scale), qRound(477 * scale));
  EXPECT_EQ(QImage(r.BitmapPath).size(), pixels);
  EXPECT_EQ(QImage(r.PngPath).size(), pixels);
  // Still without the controls, at the scaled place.
  const QPoint marker = StandInWindow::MarkerPoint(w.command1, w.client) * scale;
  EXPECT_EQ(QImage(r.PngPath).pixelColor(marker), kBackground);
}

}  // namespace
}  // namespace qz7rv
