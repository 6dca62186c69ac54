#include "station/batch_run.h"

#include <QLocale>

#include <filesystem>
#include <system_error>

#include "export/export_paths.h"
#include "files/replace_file.h"
#include "model/ansi_text.h"
#include "export/text_exports.h"
#include "model/frame_view.h"
#include "model/telemetry.h"
#include "decoders/decode_input.h"
#include "decoders/file_load.h"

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
  auto problem = [&err, &line](const std::string& text) { err << line.programName << ": " << text << '\n'; };
  auto finish = [&](int status) {
    out.flush();
    err.flush();
    return status;
  };

  std::vector<std::string> paths;
  for (const std::string& file : line.filePaths) paths.push_back(InputPathOf(file));

  // The table's place is fixed here, before anything is read. An output that
  // may not be written is refused at once: an input, a device, a directory.
  const std::string tablePath = TablePathFor(line, paths.back());
  const std::string tableName = tablePath == kStandardOutputPath ? std::string(kStandardOutputName) : tablePath;
  OutputFile table;
  if (const OutputResult opened = table.Open(tablePath, paths); !opened.Written) {
    problem(opened.Message);
    return finish(1);
  }

  Session session;
  const std::string separator = QLocale().decimalPoint().toStdString();
  const std::string ansiSeparator = Utf8ToAnsi(separator);
  FrameView view(session, separator);
  session.SelectedFiles = paths;

  // Rows go out as the frames are decoded: nothing is kept, so any number of
  // frames makes a table. The header's captions follow the first frame, as
  // the window's do after a load; before any frame, they are the view's own.
  bool headerWritten = false;
  bool writeFailed = false;
  std::string rows;
  auto writeHeader = [&] {
    view.ShowFrame(1);
    rows.clear();
    AppendCsvHeader(rows, view.shown().Captions);
    writeFailed = !table.Append(rows) || writeFailed;
    headerWritten = true;
  };
  session.HandOverFrame = [&](const TelemetryFrame& frame) {
    if (!headerWritten) writeHeader();
    rows.clear();
    AppendCsvRow(rows, frame, ansiSeparator);
    writeFailed = !table.Append(rows) || writeFailed;
  };

  // Standard input is read like any file, to its end, and never written.
  const LoadSummary summary =
      LoadFileList(session, paths, line.serverLog ? InputKind::ServerLog : InputKind::KissFile, LoadHooks{});
  for (const std::string& text : summary.problems) problem(text);
  if (!headerWritten) writeHeader();

  // A table without the frames of a file that could not be read would pass
  // for the whole: none is written, and an earlier one stays as it was.
  if (summary.fileFailed) {
    problem(tableName + ": not written, as an input file could not be read");
    return finish(1);
  }
  const OutputResult written = table.Finish();
  if (!written.Written) {
    problem(written.Message);
    return finish(1);
  }
  // Standard output holds the table itself, nothing else.
  if (tablePath != kStandardOutputPath) out << tablePath << '\n';
  return finish(0);
}

}  // namespace qz7rv
