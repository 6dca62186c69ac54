#include "app/program.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include "export/replace_file.h"
#include "export/text_exports.h"
#include "model/telemetry.h"
#include "ui/main_window.h"
#include "ui/open_commands.h"
#include "ui/shown_channels.h"

namespace qz7rv {

namespace {

InputKind KindOf(const CommandLine& line) { return line.serverLog ? InputKind::ServerLog : InputKind::KissFile; }

}  // namespace

int RunWindow(const CommandLine& line) {
  Session session;
  MainWindow window(session);
  OpenCommands commands(window);
  window.show();
  if (!line.files.isEmpty()) {
    // Loaded from the running event loop, so that the window shows at once
    // and Exit can end the program during the load.
    QTimer::singleShot(0, &commands, [&commands, &line] { commands.LoadFiles(line.files, KindOf(line)); });
  }
  return QApplication::exec();
}

int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err) {
  Session session;
  MainWindow window(session);
  OpenCommands commands(window);
  const LoadSummary summary = commands.LoadFiles(line.files, KindOf(line));
  for (const std::string& problem : summary.problems) err << kProgramName << ": " << problem << '\n';
  int status = summary.fileFailed || summary.storeFull ? 1 : 0;

  // The header follows what the window shows now: frame 1 after the load.
  const ShownChannels shown = GatherShownChannels(window);
  const std::string separator = QLocale().decimalPoint().toStdString();
  std::string path;
  bool written = false;
  if (line.output.isEmpty()) {
    const ExportResult result = WriteCsvFile(session, shown, separator);
    path = result.Path;
    written = result.Written;
  } else {
    path = QFile::encodeName(line.output).toStdString();
    written = ReplaceFileContents(path, BuildCsvBytes(session, shown.Captions, separator));
  }
  if (written) {
    out << path << '\n';
  } else {
    err << kProgramName << ": " << path << " could not be written\n";
    status = 1;
  }
  out.flush();
  err.flush();
  return status;
}

}  // namespace qz7rv
