#include "station/batch_run.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "export/export_paths.h"
#include "files/input_file.h"
#include "files/replace_file.h"
#include "model/ansi_text.h"
#include "export/text_exports.h"
#include "model/frame_view.h"
#include "model/telemetry.h"
#include "decoders/decode_input.h"
#include "decoders/file_load.h"

namespace qz7rv {

namespace {

// Where the table goes: OUT of -o ("-" standard output); without -o beside the
// last input file, or to standard output when that is standard input itself.
std::string TablePathFor(const CommandLine& line, const std::string& lastInput) {
  if (!line.outputPath.empty()) return line.outputPath;
  if (lastInput == kStandardInputPath) return std::string(kStandardOutputPath);
  return ExportPath(lastInput, ".csv");
}

// The streaming table: rows go out as the frames are decoded and nothing is
// kept, so any number of frames makes a table. Each frame is read into a
// blank record, as the store reads it. The header's captions follow the
// first frame, as the window's do after a load; before any frame, they are
// the view's own.
class CsvStreamSink : public FrameSink {
 public:
  CsvStreamSink(OutputFile& table, std::string decimalSeparator)
      : table_(table),
        ansiSeparator_(Utf8ToAnsi(decimalSeparator)),
        rowMax_(CsvRowMaxBytes(ansiSeparator_)),
        rows_(new char[kRowsBytes + rowMax_]),
        view_(first_, std::move(decimalSeparator)) {}

  StoreFrameResult StoreFrame(std::string_view timeStamp, std::string_view payloadText) override {
    std::string_view text = payloadText;
    if (std::memchr(payloadText.data(), '\t', payloadText.size()) != nullptr) {
      text_.assign(payloadText);
      std::replace(text_.begin(), text_.end(), '\t', ' ');
      text = text_;
    }
    if (!headerWritten_) {
      first_.StoreFrame(timeStamp, payloadText);
      WriteHeader();
    }
    // The table holds the values alone: the time stamp is not kept, and the
    // row is written from the text.
    StoreTextResult read;
    used_ = static_cast<std::size_t>(WriteCsvRowOfText(rows_.get() + used_, text, ansiSeparator_, read) - rows_.get());
    if (used_ >= kRowsBytes) Flush();
    return read == StoreTextResult::Ok ? StoreFrameResult::Stored : StoreFrameResult::StoredTooManyTokens;
  }
  bool StoreFull() const override { return false; }

  // The rows still gathered, and the header of a table without frames.
  void Finish() {
    if (!headerWritten_) WriteHeader();
    Flush();
  }

 private:
  // Rows gather in one buffer that goes to the table whole when it is full;
  // it has room for one longest row past that mark.
  static constexpr std::size_t kRowsBytes = 64 * 1024;

  void WriteHeader() {
    view_.ShowFrame(1);
    std::string header;
    AppendCsvHeader(header, view_.shown().Captions);
    table_.Append(header);
    headerWritten_ = true;
  }
  void Flush() {
    table_.Append(std::string_view(rows_.get(), used_));  // a failed write shows when the table is finished
    used_ = 0;
  }

  OutputFile& table_;
  std::string ansiSeparator_;
  std::size_t rowMax_;
  std::unique_ptr<char[]> rows_;
  std::size_t used_ = 0;
  Session first_;  // the first frame alone, for the view that names the channels
  FrameView view_;
  std::string text_;
  bool headerWritten_ = false;
};

}  // namespace

int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err) {
  auto problem = [&err, &line](const std::string& text) { err << line.programName << ": " << text << '\n'; };
  auto finish = [&](int status) {
    out.flush();
    err.flush();
    return status;
  };

  // File arguments are taken as given, bytes as they are: a relative path
  // stays relative, so that no directory is too deep to name.
  const std::vector<std::string>& paths = line.filePaths;

  // The table's place is fixed here, before anything is read. An output that
  // may not be written is refused at once: an input, a device, a directory.
  const std::string tablePath = TablePathFor(line, paths.back());
  const bool toDescriptor = OutputDescriptorOf(tablePath).has_value();
  const std::string tableName = tablePath == kStandardOutputPath ? std::string(kStandardOutputName) : tablePath;
  OutputFile table;
  if (const OutputResult opened = table.Open(tablePath, paths); !opened.Written) {
    problem(opened.Message);
    return finish(1);
  }

  CsvStreamSink sink(table, QLocale().decimalPoint().toStdString());
  // Standard input is read like any file, to its end, and never written.
  const LoadSummary summary = LoadFileList(sink, paths, line.inputKind, LoadHooks{});
  for (const std::string& text : summary.problems) problem(text);
  sink.Finish();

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
  // A table that went through a descriptor (standard output) is all that
  // goes there; otherwise its path is the one line of standard output, and
  // a run whose line is lost (a full disk, a closed output) has failed.
  if (!toDescriptor) {
    errno = 0;
    out << tablePath << '\n';
    out.flush();
    if (!out) {
      const int error = errno != 0 ? errno : EIO;
      problem(std::string(kStandardOutputName) + ": cannot be written (" + SystemReason(error) + ")");
      return finish(1);
    }
  }
  return finish(0);
}

}  // namespace qz7rv
