#include "ui/screenshot.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "export/export_paths.h"
#include "files/replace_file.h"

namespace qz7rv {
namespace {

// Hides a control for the capture and gives it back its visibility when the
// command ends, whichever way it ends.
class HiddenForCapture {
 public:
  explicit HiddenForCapture(QWidget* widget) : widget_(widget), wasHidden_(widget && widget->isHidden()) {
    if (widget_) widget_->hide();
  }
  ~HiddenForCapture() { Restore(); }
  HiddenForCapture(const HiddenForCapture&) = delete;
  HiddenForCapture& operator=(const HiddenForCapture&) = delete;

  void Restore() {
    if (widget_ && !wasHidden_) widget_->show();
    widget_ = nullptr;
  }

 private:
  QWidget* widget_;
  bool wasHidden_;
};

// The client area as it stands, in the device pixels of its screen: at a
// display scale of 2 a 710 x 477 area gives 1420 x 954 pixels.
QImage RenderClientArea(QWidget& client) {
  const qreal scale = client.devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::lround(client.width() * scale)),
                     static_cast<int>(std::lround(client.height() * scale)));
  QImage image(pixels, QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(client.palette().color(client.backgroundRole()));
  client.render(&image);
  image.setDevicePixelRatio(1.0);  // the files carry pixels, not a scale
  return image;
}

// The pictures go through the same writer as the other outputs: only over a
// regular file that is not an input, whole or not at all, owner and mode kept.
OutputResult SaveImage(const QImage& image, const char* format, const std::string& path, const Session& session) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) {
    OutputResult r;
    r.Message = path + ": cannot be written (the image could not be encoded)";
    return r;
  }
  std::vector<std::string> inputs = session.SelectedFiles();
  inputs.push_back(session.CurrentInputPath());
  return WriteOutputFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), inputs);
}

}  // namespace

ScreenshotResult CaptureScreenshot(const ScreenshotWidgets& widgets, const Session& session) {
  const auto setStatus = [&](const QString& text) {
    if (widgets.SetStatus) widgets.SetStatus(text);
  };

  ScreenshotResult result;
  QWidget* client = widgets.clientArea;
  QWidget* window = client->window();
  // No widget of the window has the focus while it is copied: hiding "S" would
  // hand the focus on, and a focused text shows selected. It comes back after.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const bool focusInWindow = focus && (focus == window || window->isAncestorOf(focus));
  if (focusInWindow) focus->clearFocus();
  std::vector<std::unique_ptr<HiddenForCapture>> hidden;
  for (QWidget* control : widgets.hidden) hidden.push_back(std::make_unique<HiddenForCapture>(control));
  // Nor does text selected with the mouse.
  for (QLineEdit* edit : widgets.texts) edit->deselect();

  // One turn of the event loop: pending events run and the window repaints
  // without the two controls.
  QCoreApplication::processEvents();

  const QImage image = RenderClientArea(*client);

  const std::string bitmapPath = ScreenshotBitmapPath(session.ImageDirectory(), session.CurrentInputPath());
  result.BitmapPath = QFile::decodeName(QByteArray::fromStdString(bitmapPath));
  const OutputResult saved = SaveImage(image, "BMP", bitmapPath, session);
  result.Saved = saved.Written;
  result.StatusText = result.Saved ? result.BitmapPath + QStringLiteral(" saved") : QString::fromStdString(saved.Message);
  setStatus(result.StatusText);

  for (const auto& control : hidden) control->Restore();
  if (focusInWindow && focus && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
  if (!result.Saved) return result;

  // The PNG beside the bitmap, written here: no outside converter is needed.
  const std::string pngPath = ScreenshotPngPath(bitmapPath);
  result.PngPath = QFile::decodeName(QByteArray::fromStdString(pngPath));
  const OutputResult png = SaveImage(image, "PNG", pngPath, session);
  result.PngSaved = png.Written;
  result.StatusText =
      result.PngSaved ? result.PngPath + QStringLiteral(" converted and saved") : QString::fromStdString(png.Message);
  setStatus(result.StatusText);
  return result;
}

}  // namespace qz7rv
