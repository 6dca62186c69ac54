#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "model/telemetry.h"

class QLineEdit;
class QWidget;

namespace qz7rv {

// What the screenshot command works on, handed over by the window.
struct ScreenshotWidgets {
  QWidget* clientArea = nullptr;  // the area photographed
  std::vector<QWidget*> hidden;   // controls kept out of the picture ("B", "S")
  std::vector<QLineEdit*> texts;  // text fields whose selection is kept out of the picture
  std::function<void(const QString& text)> SetStatus;  // where the command reports
};

struct ScreenshotResult {
  QString BitmapPath;
  QString PngPath;
  bool Saved = false;     // the bitmap was written
  bool PngSaved = false;  // the PNG beside it was written
  QString StatusText;     // what the status line shows at the end
};

// The "S" button: hides the controls to be kept out, lets the window
// repaint, renders the client area in the window's device pixels and
// saves it as BMP under ScreenshotBitmapPath(ImageDirectory, CurrentInputPath),
// reporting path + " saved"; then restores both controls (and the keyboard
// focus, which no widget has during the copy) and writes the same picture as
// PNG under ScreenshotPngPath, reporting that path + " converted and saved".
// Both files are written as every output is (WriteOutputFile): never over an
// input file or anything but a regular file; one that cannot be written is
// reported with why ("<path>: cannot be written (<reason>)"), and no PNG is
// written without the bitmap.
ScreenshotResult CaptureScreenshot(const ScreenshotWidgets& widgets, const Session& session);

}  // namespace qz7rv
