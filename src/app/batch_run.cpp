#include "app/batch_run.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "export/replace_file.h"
#include "export/text_exports.h"
#include "model/frame_view.h"
#include "model/telemetry.h"
#include "sources/file_load.h"

namespace qz7rv {

int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err) {
  Session session;
  const std::string separator = QLocale().decimalPoint().toStdString();
  FrameView view(session, separator);

  std::vector<std::string> paths;
  for (const QString& file : line.files) paths.push_back(QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString());
  session.SelectedFiles = paths;

  // The view after a load shows frame 1: the header's captions follow it.
  LoadHooks hooks;
  hooks.FileDone = [&view] { view.ShowFrame(1); };
  const LoadSummary summary =
      LoadFileList(session, paths, line.serverLog ? InputKind::ServerLog : InputKind::KissFile, hooks);
  for (const std::string& problem : summary.problems) err << kProgramName << ": " << problem << '\n';
  int status = summary.fileFailed || summary.storeFull ? 1 : 0;

  std::string path;
  bool written = false;
  if (line.output.isEmpty()) {
    const ExportResult result = WriteCsvFile(session, view.shown(), separator);
    path = result.Path;
    written = result.Written;
  } else {
    path = QFile::encodeName(line.output).toStdString();
    written = ReplaceFileContents(path, BuildCsvBytes(session, view.shown().Captions, separator));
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
