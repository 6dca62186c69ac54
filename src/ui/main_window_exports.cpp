// The main window's output commands: "Write CSV File", "Write TLM File" and
// the screenshot button "S".

#include <QAction>
#include <QLocale>
#include <QPushButton>

#include "export/screenshot.h"
#include "export/text_exports.h"
#include "ui/main_window.h"
#include "ui/shown_channels.h"

namespace qz7rv {

void MainWindow::AttachExports() {
  connect(writeCSVFile_, &QAction::triggered, this, &MainWindow::WriteCSVFile_Click);
  connect(writeTLMFile_, &QAction::triggered, this, &MainWindow::WriteTLMFile_Click);
  connect(command1_, &QPushButton::clicked, this, &MainWindow::Command1_Click);
}

void MainWindow::WriteCSVFile_Click() {
  // Numbers as the value fields show them: the user's decimal separator.
  const std::string separator = QLocale().decimalPoint().toStdString();
  const ExportResult result = WriteCsvFile(session_, GatherShownChannels(*this), separator);
  SetStatus(QString::fromStdString(result.StatusText));
}

void MainWindow::WriteTLMFile_Click() {
  const ExportResult result = WriteTlmFile(session_, GatherShownChannels(*this));
  SetStatus(QString::fromStdString(result.StatusText));
}

void MainWindow::Command1_Click() {
  ScreenshotHooks hooks;
  hooks.SetStatus = [this](const QString& text) { SetStatus(text); };
  CaptureScreenshot(*this, session_, hooks);
}

}  // namespace qz7rv
