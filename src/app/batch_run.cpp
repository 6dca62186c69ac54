#include "app/batch_run.h"

#include <QLocale>

#include <filesystem>
#include <system_error>

#include "export/export_paths.h"
#include "export/replace_file.h"
#include "export/text_exports.h"
#include "model/frame_view.h"
#include "model/telemetry.h"
#include "sources/decode_input.h"
#include "sources/file_load.h"

namespace qz7rv {

namespace {

// A file argument as the load takes it: "-" stays standard input, any other
// path is made absolute (not resolved: a link stays the name given), bytes
// kept as they are.
std::string InputPathOf(const std::string& argument) {
  if (argument == kStandardInputPath) return argument;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(argument, ec);
  return ec ? argument : absolute.string();
}

// Where the table goes: OUT of -o ("-" standard output); without -o beside the
// last input file, or to standard output when that is standard input itself.
std::string TablePathFor(const CommandLine& line, const std::string& lastInput) {
  if (!line.outputPath.empty()) return line.outputPath;
  if (lastInput == kStandardInputPath) return std::string(kStandardOutputPath);
  return ExportPath(lastInput, ".csv");
}

}  // namespace

int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err) {
  auto problem = [&err](const std::string& text) { err << kProgramName << ": " << text << '\n'; };
  auto finish = [&](int status) {
    out.flush();
    err.flush();
    return status;
  };

  std::vector<std::string> paths;
  for (const std::string& file : line.filePaths) paths.push_back(InputPathOf(file));

  // An output that may not be written is refused before anything is read:
  // an input, a device, a directory.
  std::string tablePath = TablePathFor(line, paths.back());
  if (std::string refused = CheckOutputPath(tablePath, paths); !refused.empty()) {
    problem(refused);
    return finish(1);
  }

  Session session;
  const std::string separator = QLocale().decimalPoint().toStdString();
  FrameView view(session, separator);
  session.SelectedFiles = paths;

  // The view after a load shows frame 1: the header's captions follow it.
  // Standard input is read like any file, to its end, and never written.
  LoadHooks hooks;
  hooks.FileDone = [&view] { view.ShowFrame(1); };
  const LoadSummary summary =
      LoadFileList(session, paths, line.serverLog ? InputKind::ServerLog : InputKind::KissFile, hooks);
  for (const std::string& text : summary.problems) problem(text);

  // A table without the frames of a file that could not be read would pass
  // for the whole: none is written, and an earlier one stays as it was.
  if (summary.fileFailed) {
    problem((tablePath == kStandardOutputPath ? std::string(kStandardOutputName) : tablePath) +
            ": not written, as an input file could not be read");
    return finish(1);
  }

  // Named, like the window's table, after the file read last (the store may
  // have filled up before the end of the list).
  if (line.outputPath.empty()) tablePath = TablePathFor(line, session.CurrentInputPath);
  const OutputResult written =
      WriteOutputFile(tablePath, BuildCsvBytes(session, view.shown().Captions, separator), paths);
  if (!written.Written) {
    problem(written.Message);
    return finish(1);
  }
  // Standard output holds the table itself, nothing else.
  if (tablePath != kStandardOutputPath) out << tablePath << '\n';
  return finish(summary.storeFull ? 1 : 0);
}

}  // namespace qz7rv
