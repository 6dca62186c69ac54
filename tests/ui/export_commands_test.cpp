// "Write CSV File", "Write TLM File" and the "S" button through the main
// window: what the files hold is what the window shows.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "ui/telemetry_chart.h"
#include "window_fixture.h"

#include "support/wait_for.h"

namespace qz7rv {
namespace {

using qz7rv::testing::WaitFor;

// A file that cannot be opened reads as an empty array, which then fails the comparison instead of
// stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Right-pads with spaces and never truncates: a text already at or past width comes back as is.
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// One report line holds two label/value/unit triples: the left one in 32+10+10 columns, then " |
// ", then the right one in 32+10+8, ending in CR LF. For example, {"Mode","1",""} becomes "Mode"
// plus 28 spaces, "1" plus 9, then 10 spaces.
std::string PairLine(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  return Pad(left[0], 32) + Pad(left[1], 10) + Pad(left[2], 10) + " |  " + Pad(right[0], 32) + Pad(right[1], 10) +
         Pad(right[2], 8) + "\r\n";
}

class ExportCommandsTest : public testing::WindowTest {
 protected:
  // The German locale gives a decimal comma, which every expected number such as "21,5" relies on.
  // Frame 1 carries the detumble values and frame 2 the nominal ones. The input path lies in a
  // real data.2016 directory but is never written, and only its name steers the output names.
  void SetUp() override {
    WindowTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Frame 1 in detumble mode, frame 2 nominal.
    Load(2, [](int i) {
      return i == 1 ? std::string("1 3712 -120 21.5 -3.25 0 1 0.125 -0.5 0.75 12 -12 7")
                    : std::string("2 3800 100 22 1.5 1 0 1 2 3 4.25 5 6");
    });
    window->RefreshAfterLoad();  // shows frame 1
    ASSERT_TRUE(QDir(dir.path()).mkpath("data.2016"));
    input = dir.filePath("data.2016/frames.kss");
  }
  // encodeName gives the local 8-bit file name bytes that the session keeps as std::string.
  void SetInput(const QString& path) { session->SetCurrentInputPath(QFile::encodeName(path).toStdString()); }

  QString input;
};

// Every row ends with ';' and CR LF. Both frames are always written, whichever frame is shown;
// only the header captions follow the frame on screen.
TEST_F(ExportCommandsTest, CsvHoldsEveryFrameInTheUsersNumberFormat) {
  SetInput(input);
  const QString csv = dir.filePath("data.2016/frames.csv");
  const std::string rows =
      "1;3712;-120;21,5;-3,25;0;1;0,125;-0,5;0,75;12;-12;7;\r\n"
      "2;3800;100;22;1,5;1;0;1;2;3;4,25;5;6;\r\n";

  // The header follows the frame shown last: detumble captions for frame 1.
  window->writeCsvAction()->trigger();
  EXPECT_EQ(window->status(), csv + " has been written");
  EXPECT_EQ(ReadAll(csv).toStdString(),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;Deriv. Mag X;Deriv. Mag Y;"
            "Deriv. Mag Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n" +
                rows);

  // Showing frame 2 and exporting again overwrites the same file: the header switches to Sun
  // Vector captions while the rows stay the same.
  window->frameScroller()->setValue(2);
  window->writeCsvAction()->trigger();
  EXPECT_EQ(ReadAll(csv).toStdString(),
            "Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;Sun Vector X;Sun Vector Y;"
            "Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;\r\n" +
                rows);
}

TEST_F(ExportCommandsTest, TlmReportIsTheFrameOnScreen) {
  SetInput(input);
  const QString tlm = dir.filePath("data.2016/frames.tlm");
  // Builds the twelve fields as six lines: vector fields carry "nT" only in detumble mode, and the
  // ADCS mode is shown as a word (DETUMB or NOMINAL).
  const auto expectedPairs = [](bool detumble) {
    const std::string u = detumble ? "nT" : "";
    const std::string x = detumble ? "Deriv. Mag " : "Sun Vector ";
    if (detumble) {
      return PairLine({"Mode", "1", ""}, {"Battery", "3712", "mV"}) +
             PairLine({"Current", "-120", "mA"}, {"EPS Temp", "21,5", "C"}) +
             PairLine({"Antenna Temp", "-3,25", "C"}, {"ADCS Mode", "DETUMB", ""}) +
             PairLine({"Control Flag", "1", ""}, {x + "X", "0,125", u}) +
             PairLine({x + "Y", "-0,5", u}, {x + "Z", "0,75", u}) +
             PairLine({"Voltage Ctrl X", "12", ""}, {"Voltage Ctrl Y", "-12", ""});
    }
    return PairLine({"Mode", "2", ""}, {"Battery", "3800", "mV"}) +
           PairLine({"Current", "100", "mA"}, {"EPS Temp", "22", "C"}) +
           PairLine({"Antenna Temp", "1,5", "C"}, {"ADCS Mode", "NOMINAL", ""}) +
           PairLine({"Control Flag", "0", ""}, {x + "X", "1", u}) + PairLine({x + "Y", "2", u}, {x + "Z", "3", u}) +
           PairLine({"Voltage Ctrl X", "4,25", ""}, {"Voltage Ctrl Y", "5", ""});
  };
  // SCOPED_TRACE labels failures with the mode. The ASSERT_NE inside this lambda leaves only the
  // lambda, so the second check still runs.
  const auto check = [&](bool detumble) {
    SCOPED_TRACE(detumble ? "detumble" : "nominal");
    window->writeTlmAction()->trigger();
    EXPECT_EQ(window->status(), tlm + " has been written");
    const std::string text = ReadAll(tlm).toStdString();
    const std::size_t firstEnd = text.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string title = text.substr(0, firstEnd);
    // The rest of the title is not fixed. It is only required to exist and to begin with a
    // non-blank right after the 26 fixed characters.
    EXPECT_EQ(title.substr(0, 26), "QZ7RV Telemetry Decoder   ");
    EXPECT_GT(title.size(), 26u);
    EXPECT_NE(title[26], ' ');
    // After the title come a rule of 55 '=' characters, an empty line and the six pair lines, all
    // with CR LF endings.
    EXPECT_EQ(text.substr(firstEnd + 2), std::string(55, '=') + "\r\n\r\n" + expectedPairs(detumble));
  };
  check(true);
  window->frameScroller()->setValue(2);
  check(false);
}

// With no file loaded the CSV export refuses; the report names itself
// qz7rv.txt for good, and the CSV export then follows that name.
TEST_F(ExportCommandsTest, NoInputFileUntilTheReportNamesOne) {
  // The names here are relative, so the working directory is moved into the temporary directory
  // and restored at the end.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  window->writeCsvAction()->trigger();
  EXPECT_EQ(window->status(), "no input file");
  EXPECT_FALSE(QFile::exists("qz7rv.csv"));

  // With no input, the report writes qz7rv.tlm and sets the input path to qz7rv.txt, so the later
  // CSV export derives qz7rv.csv from it.
  window->writeTlmAction()->trigger();
  EXPECT_EQ(window->status(), "qz7rv.tlm has been written");
  EXPECT_EQ(session->CurrentInputPath(), "qz7rv.txt");
  EXPECT_TRUE(QFile::exists(dir.filePath("qz7rv.tlm")));

  window->writeCsvAction()->trigger();
  EXPECT_EQ(window->status(), "qz7rv.csv has been written");
  // Three line ends: one header and two frame rows.
  EXPECT_EQ(ReadAll(dir.filePath("qz7rv.csv")).count("\r\n"), 3);
  QDir::setCurrent(before);
}

// The directory "missing" does not exist, so both exports fail, and the status adds the system's
// error text in parentheses.
TEST_F(ExportCommandsTest, UnwritablePlaceIsReported) {
  SetInput(dir.filePath("missing/frames.kss"));
  window->writeCsvAction()->trigger();
  EXPECT_EQ(window->status(), dir.filePath("missing/frames.csv") + ": cannot be written (No such file or directory)");
  window->writeTlmAction()->trigger();
  EXPECT_EQ(window->status(), dir.filePath("missing/frames.tlm") + ": cannot be written (No such file or directory)");
}

// A loaded rec.tlm was once replaced by its own report, and a KISS file
// named rec.csv by its table; a file of the load counts as well as the last.
TEST_F(ExportCommandsTest, AnInputFileIsNeverReplaced) {
  const QByteArray recording("\xC0 a recording \xC0");
  const QString recTlm = dir.filePath("rec.tlm");
  const QString recCsv = dir.filePath("rec.csv");
  const QString later = dir.filePath("rec.kss");
  for (const QString& path : {recTlm, recCsv, later}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(recording);
  }
  // The TLM target derived from rec.tlm is rec.tlm itself, so the export is refused.
  SetInput(recTlm);
  session->SetSelectedFiles({QFile::encodeName(recTlm).toStdString()});
  window->writeTlmAction()->trigger();
  EXPECT_EQ(window->status(), recTlm + ": is the input file");

  // The CSV target rec.csv is not the current input but is one of the selected files, and that is
  // enough to refuse.
  SetInput(later);  // rec.csv was loaded before rec.kss
  session->SetSelectedFiles({QFile::encodeName(recCsv).toStdString(), QFile::encodeName(later).toStdString()});
  window->writeCsvAction()->trigger();
  EXPECT_EQ(window->status(), recCsv + ": is the input file");

  // All three files still hold their original bytes, and no hidden file matching .qz7rv_* is left
  // in the directory.
  for (const QString& path : {recTlm, recCsv, later}) EXPECT_EQ(ReadAll(path), recording) << path.toStdString();
  EXPECT_TRUE(QDir(dir.path()).entryList({".qz7rv_*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// ---- screenshot ----

class ScreenshotCommandTest : public ExportCommandsTest {
 protected:
  // PATH is saved so that TearDown can put it back. The window must be shown and exposed before
  // its client area can be grabbed with real paint.
  void SetUp() override {
    ExportCommandsTest::SetUp();
    path = qgetenv("PATH");
    ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("img"));
    // Nothing on PATH but an empty directory: no converter can be found.
    qputenv("PATH", QFile::encodeName(dir.filePath("bin")));
    // The image directory is given with a trailing slash, and the picture names below are built
    // directly under it.
    session->SetImageDirectory(QFile::encodeName(dir.filePath("img") + "/").toStdString());
    SetInput(input);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // PATH is restored before the base teardown, so a later test never runs with the empty bin
    // directory as its PATH.
    qputenv("PATH", path);
    ExportCommandsTest::TearDown();
  }

  // The client area as it looks with "B" and "S" shown or hidden.
  QImage ClientWith(bool controls) {
    // Sets both controls, processes events so the change is painted, grabs the client area, and
    // then shows both again so callers find them visible. RGB32 makes the grabs comparable with
    // the loaded bitmap.
    window->barsBox()->setVisible(controls);
    window->screenshotButton()->setVisible(controls);
    QCoreApplication::processEvents();
    const QImage image = window->clientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    window->barsBox()->show();
    window->screenshotButton()->show();
    return image;
  }

  QByteArray path;
};

TEST_F(ScreenshotCommandTest, BitmapAndPngOfTheClientAreaWithoutTheTwoControls) {
  // Any message box that came up would be recorded and closed.
  QStringList boxes;
  // Polls every 20 ms for a modal message box, records its text and accepts it, so a box raised
  // during the click cannot block the test.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->accept();
    }
  });
  closer.start(20);
  const QString bmp = dir.filePath("img/qz7rv_frames.bmp");
  const QString png = dir.filePath("img/qz7rv_frames.png");
  QTest::mouseClick(window->screenshotButton(), Qt::LeftButton);
  closer.stop();

  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
  EXPECT_EQ(window->status(), png + " converted and saved");
  EXPECT_TRUE(window->barsBox()->isVisible());
  EXPECT_TRUE(window->screenshotButton()->isVisible());

  const QImage picture = QImage(bmp).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(picture.isNull());
  // 710×477 is the expected client area size.
  EXPECT_EQ(picture.size(), QSize(710, 477));
  EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), picture);
  const QImage without = ClientWith(false);
  const QImage with = ClientWith(true);
  // Each control area must match the grab with the controls hidden and differ from the grab with
  // them shown, which proves both controls were hidden when the picture was taken.
  const QRect check1Area(window->barsBox()->mapTo(window->clientArea(), QPoint(0, 0)), window->barsBox()->size());
  const QRect command1Area = window->screenshotButton()->geometry();
  for (const QRect& area : {check1Area, command1Area}) {
    SCOPED_TRACE(area.x());
    EXPECT_EQ(picture.copy(area), without.copy(area));
    EXPECT_NE(picture.copy(area), with.copy(area));
  }
  // The rest is the window as it stands: the chart and the frame on screen.
  const QRect chartArea(window->chart()->mapTo(window->clientArea(), QPoint(0, 0)), QSize(600, 250));
  // Only the chart's top-left 600×250 is compared, as the part of the window that is neither
  // control.
  EXPECT_EQ(picture.copy(chartArea), without.copy(chartArea));
}

// "S" pressed from the keyboard: hiding it must not hand the focus to the
// status line, whose text would then show selected in the picture.
TEST_F(ScreenshotCommandTest, StatusLineIsNeverSelectedInThePicture) {
  // The window must really be active, or focus changes would not happen and the watch below would
  // prove nothing.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->SetStatus("a status text long enough to show a selection clearly");
  window->screenshotButton()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), window->screenshotButton());
  QWidget* const button = window->screenshotButton();
  QWidget* focusDuringCapture = nullptr;
  // Records any widget other than the button that takes focus while the capture runs.
  const QMetaObject::Connection watch =
      QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now != button) focusDuringCapture = now;
      });
  // Space triggers the focused button from the keyboard, the path where hiding the button could
  // move focus away.
  QTest::keyClick(button, Qt::Key_Space);
  QObject::disconnect(watch);

  EXPECT_NE(focusDuringCapture, window->statusLine());
  // After the capture, focus is back on the button.
  EXPECT_EQ(QApplication::focusWidget(), window->screenshotButton());
  const QImage picture(dir.filePath("img/qz7rv_frames.bmp"));
  ASSERT_FALSE(picture.isNull());
  const QColor highlight = window->statusLine()->palette().color(QPalette::Highlight);
  const QRect line = window->statusLine()->geometry();
  // Scans the middle row of the status line. A pixel in the highlight colour would mean its text
  // was shown selected in the picture.
  for (int x = line.left(); x <= line.right(); ++x) {
    ASSERT_NE(picture.pixelColor(x, line.center().y()), highlight) << x;
  }
}

}  // namespace
}  // namespace qz7rv
