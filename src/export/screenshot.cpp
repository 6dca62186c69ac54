/*
 * Captures the main window's client area to a BMP file and hands that file to an external
 * converter for a PNG. CaptureScreenshot hides two controls through HiddenForCapture guards, lets
 * the event loop repaint, renders, and saves through SaveBitmap and WriteOutputFile. It then
 * restores the controls and, only after a successful save, starts the converter. ScreenshotHooks
 * can replace the status line, the process start and the message box, and each empty hook falls
 * back to the desktop call.
 */
#include "export/screenshot.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QVariant>
#include <QWidget>

#include <string>
#include <vector>

#include "export/export_paths.h"
#include "export/replace_file.h"

namespace qz7rv {
namespace {

// Hides a control for the capture and gives it back its visibility when the
// command ends, whichever way it ends.
class HiddenForCapture {
 public:
  // wasHidden_ records whether the control was already hidden, so Restore shows only a control
  // this guard itself hid. A null widget makes the guard do nothing.
  explicit HiddenForCapture(QWidget* widget) : widget_(widget), wasHidden_(widget && widget->isHidden()) {
    if (widget_) widget_->hide();
  }
  ~HiddenForCapture() { Restore(); }
  HiddenForCapture(const HiddenForCapture&) = delete;
  HiddenForCapture& operator=(const HiddenForCapture&) = delete;

  // Clearing widget_ makes Restore act at most once, so the destructor after an early Restore does
  // nothing more.
  void Restore() {
    if (widget_ && !wasHidden_) widget_->show();
    widget_ = nullptr;
  }

 private:
  QWidget* widget_;
  bool wasHidden_;
};

QWidget* ClientArea(QWidget& window) {
  if (auto* main = qobject_cast<QMainWindow*>(&window); main && main->centralWidget()) return main->centralWidget();
  return &window;
}

// The bitmap goes through the same writer as the other outputs: only over a
// regular file that is not an input, whole or not at all, owner and mode kept.
OutputResult SaveBitmap(const QImage& image, const std::string& path, const Session& session) {
  // The image is encoded into memory first, so a failed encoding is reported before any file is
  // touched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "BMP")) {
    OutputResult r;
    r.Message = path + ": cannot be written (the image could not be encoded)";
    return r;
  }
  // The selected files and the current input are all passed as paths the bitmap must not be
  // written over.
  std::vector<std::string> inputs = session.SelectedFiles;
  inputs.push_back(session.CurrentInputPath);
  return WriteOutputFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), inputs);
}

}  // namespace

QStringList ConverterArguments(const QString& bitmapPath) {
  return {QStringLiteral("-out"),   QStringLiteral("png"), QStringLiteral("-transpcolor"), QStringLiteral("240"),
          QStringLiteral("240"),    QStringLiteral("240"), QStringLiteral("-colors"),      QStringLiteral("256"),
          QStringLiteral("-quiet"), QStringLiteral("-D"),  bitmapPath};
}

ScreenshotResult CaptureScreenshot(QWidget& mainWindow, const Session& session, const ScreenshotHooks& hooks) {
  const auto setStatus = [&](const QString& text) {
    if (hooks.SetStatus) {
      hooks.SetStatus(text);
    } else if (QObject* line = mainWindow.findChild<QObject*>(QStringLiteral("Text4"))) {
      line->setProperty("text", text);
    }
  };

  ScreenshotResult result;
  // A name with no matching child gives a guard that does nothing, and the capture goes ahead.
  HiddenForCapture check(mainWindow.findChild<QWidget*>(QStringLiteral("Check1")));
  HiddenForCapture button(mainWindow.findChild<QWidget*>(QStringLiteral("Command1")));

  // One turn of the event loop: pending events run and the window repaints
  // without the two controls.
  QCoreApplication::processEvents();

  QWidget* client = ClientArea(mainWindow);
  // Filling with the background colour first gives any area the render leaves unpainted that
  // colour, instead of whatever the new image's memory held.
  QImage image(client->size(), QImage::Format_RGB32);
  image.fill(client->palette().color(client->backgroundRole()));
  client->render(&image);

  const std::string bitmapPath = ScreenshotBitmapPath(session.ImageDirectory, session.CurrentInputPath);
  // decodeName turns the 8-bit path into a QString through Qt's file-name encoding.
  result.BitmapPath = QFile::decodeName(QByteArray::fromStdString(bitmapPath));
  const OutputResult saved = SaveBitmap(image, bitmapPath, session);
  result.Saved = saved.Written;
  result.StatusText = result.Saved ? result.BitmapPath + QStringLiteral(" saved") : QString::fromStdString(saved.Message);
  setStatus(result.StatusText);

  // The controls come back before the converter starts or a message box shows, and the guards'
  // destructors then have nothing left to do.
  check.Restore();
  button.Restore();
  if (!result.Saved) return result;

  const QString program = QStringLiteral("nconvert");
  const QStringList arguments = ConverterArguments(result.BitmapPath);
  // Only whether the process started is known here. The status text is set on that alone, without
  // waiting for the converter.
  result.ConverterStarted =
      hooks.StartDetached ? hooks.StartDetached(program, arguments) : QProcess::startDetached(program, arguments);
  if (result.ConverterStarted) {
    result.StatusText = QString::fromStdString(ScreenshotPngPath(result.BitmapPath.toStdString())) +
                        QStringLiteral(" converted and saved");
    setStatus(result.StatusText);
  } else if (hooks.ShowInformation) {
    hooks.ShowInformation(&mainWindow, QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
  } else {
    QMessageBox::information(&mainWindow, QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"),
                             QMessageBox::Ok);
  }
  return result;
}

}  // namespace qz7rv
