#pragma once

#include <QString>
#include <functional>

#include "model/telemetry.h"

class QWidget;

namespace qz7rv {

// The places where the screenshot command meets the window, replaceable so a
// test can stand in for them. An empty member takes the default.
struct ScreenshotHooks {
  // Writes the status line. Default: the "text" property of the window's
  // child named "Text4".
  std::function<void(const QString& text)> SetStatus;
};

struct ScreenshotResult {
  QString BitmapPath;
  QString PngPath;
  bool Saved = false;     // the bitmap was written
  bool PngSaved = false;  // the PNG beside it was written
  QString StatusText;     // what the status line shows at the end
};

// The "S" button: hides the children named "Check1" and "Command1", lets the
// window repaint, renders the client area (the central widget of a
// QMainWindow, else the window itself) in the window's device pixels and
// saves it as BMP under ScreenshotBitmapPath(ImageDirectory, CurrentInputPath),
// reporting path + " saved"; then restores both controls (and the keyboard
// focus, which no widget has during the copy) and writes the same picture as
// PNG under ScreenshotPngPath, reporting that path + " converted and saved".
// Both files are written as every output is (WriteOutputFile): never over an
// input file or anything but a regular file; one that cannot be written is
// reported with why ("<path>: cannot be written (<reason>)"), and no PNG is
// written without the bitmap.
ScreenshotResult CaptureScreenshot(QWidget& mainWindow, const Session& session, const ScreenshotHooks& hooks = {});

}  // namespace qz7rv
