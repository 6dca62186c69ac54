#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "model/telemetry.h"

class QWidget;

namespace qz7rv {

// The places where the screenshot command meets the desktop, replaceable so a
// test can stand in for them. An empty member takes the default.
struct ScreenshotHooks {
  // Writes the status line. Default: the "text" property of the window's
  // child named "Text4".
  std::function<void(const QString& text)> SetStatus;
  // Starts a program without waiting for it; true when it started.
  // Default: QProcess::startDetached.
  std::function<bool(const QString& program, const QStringList& arguments)> StartDetached;
  // Shows a message box (information icon, OK). Default: QMessageBox::information.
  std::function<void(QWidget* parent, const QString& title, const QString& text)> ShowInformation;
};

struct ScreenshotResult {
  QString BitmapPath;
  bool Saved = false;             // the bitmap was written
  bool ConverterStarted = false;  // nconvert was started
  QString StatusText;             // what the status line shows at the end
};

// The converter's arguments for a bitmap; the path is one argument whatever
// it holds.
QStringList ConverterArguments(const QString& bitmapPath);

// The "S" button: hides the children named "Check1" and "Command1", lets the
// window repaint, renders the client area (the central widget of a
// QMainWindow, else the window itself) into a bitmap and saves it as BMP under
// ScreenshotBitmapPath(ImageDirectory, CurrentInputPath), reporting
// path + " saved"; then restores both controls and starts "nconvert" on it,
// reporting the PNG path + " converted and saved", or showing "nconvert.exe
// not found" when it cannot be started. The bitmap is written as every
// output is (WriteOutputFile): never over an input file or anything but a
// regular file; one that cannot be written is reported with why
// ("<path>: cannot be written (<reason>)") and the converter is not started.
ScreenshotResult CaptureScreenshot(QWidget& mainWindow, const Session& session, const ScreenshotHooks& hooks = {});

}  // namespace qz7rv
