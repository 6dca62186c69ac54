// The main window's output commands: "Write CSV File", "Write TLM File" and
// the screenshot button "S".

#include <QAction>
#include <QLocale>
#include <QCheckBox>
#include <QPushButton>

#include "ui/screenshot.h"
#include "export/text_exports.h"
#include "ui/main_window.h"

namespace qz7rv {

void MainWindow::AttachExports() {
  connect(writeCsvAction_, &QAction::triggered, this, &MainWindow::WriteCsvTable);
  connect(writeTlmAction_, &QAction::triggered, this, &MainWindow::WriteTlmReport);
  connect(screenshotButton_, &QPushButton::clicked, this, &MainWindow::TakeScreenshot);
}

void MainWindow::WriteCsvTable() {
  // Numbers as the value fields show them: the user's decimal separator.
  const std::string separator = QLocale().decimalPoint().toStdString();
  // Never over a file of the load (a KISS file named rec.csv, say).
  const ExportResult result = WriteCsvFile(session_, view().shown(), separator, session_.SelectedFiles());
  SetStatus(QString::fromStdString(result.StatusText));
}

void MainWindow::WriteTlmReport() {
  // Never over a file of the load: a loaded rec.tlm stays as it is.
  const ExportResult result = WriteTlmFile(session_, view().shown(), session_.SelectedFiles());
  SetStatus(QString::fromStdString(result.StatusText));
}

void MainWindow::TakeScreenshot() {
  ScreenshotWidgets widgets;
  widgets.clientArea = client_;
  widgets.hidden = {barsBox(), screenshotButton_};
  for (int channel = 0; channel < kChannelCount; ++channel) widgets.texts.push_back(valueField(channel));
  widgets.texts.push_back(statusLine());
  widgets.texts.push_back(frameCounter());
  widgets.SetStatus = [this](const QString& text) { SetStatus(text); };
  CaptureScreenshot(widgets, session_);
}

}  // namespace qz7rv
