#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "model/frame_view.h"
#include "model/telemetry.h"

namespace qz7rv {

// What an export command did, and the text for the status line.
struct ExportResult {
  bool Written = false;
  std::string Path;        // the file aimed at; empty when nothing was tried
  // path + " has been written", "no input file", or why nothing was written
  // (WriteOutputFile's message: not a regular file, is the input file,
  // cannot be written and the system's reason).
  std::string StatusText;
};

// `text` followed by blanks up to `width` characters; a text as long as the
// width or longer, and any width of 0 or less, leaves it unchanged. Works on
// 8-bit text: one byte is one character.
std::string PadRight(std::string_view text, int width);

// The CSV table's first line: the 13 captions, each followed by ";", then
// CR LF, in Windows-1252.
void AppendCsvHeader(std::string& out, const std::array<std::string, kChannelCount>& captions);

// One row of the CSV table: the frame's 13 values in the general number
// format with ansiSeparator (already Windows-1252), each followed by ";",
// then CR LF.
void AppendCsvRow(std::string& out, const TelemetryFrame& frame, std::string_view ansiSeparator);

// The same row written at `out`, which has room for CsvRowMaxBytes(ansiSeparator)
// bytes; returns the end of the row.
std::size_t CsvRowMaxBytes(std::string_view ansiSeparator);
char* WriteCsvRow(char* out, const std::array<double, kChannelCount>& values, std::string_view ansiSeparator);

// The row of the values ReadTelemetryValues reads from a telemetry text
// (tabs already made blanks), written from the text at once; `read` is what
// ReadTelemetryValues would give.
char* WriteCsvRowOfText(char* out, std::string_view telemetryText, std::string_view ansiSeparator,
                        StoreTextResult& read);

// The CSV table as bytes (Windows-1252, CR LF after every line): the 13
// captions, then the 13 values of frames 1 to FrameCount, each field followed
// by ";". Numbers use the general number format with decimalSeparator (UTF-8,
// as the locale gives it).
std::string BuildCsvBytes(const Session& session, const std::array<std::string, kChannelCount>& captions,
                          std::string_view decimalSeparator);

// The nine-line TLM report of the frame on screen as bytes (Windows-1252, CR
// LF after every line): title, rule, empty line, channels 0 to 11 in pairs.
std::string BuildTlmBytes(const ShownChannels& shown);

// "Write CSV File": with no input file, reports "no input file" and writes
// nothing; otherwise writes the table beside the input file (".csv") with
// WriteOutputFile. The file must not be one of the session's input files:
// CurrentInputPath always counts as one, inputPaths (the files of the load)
// as well.
ExportResult WriteCsvFile(const Session& session, const ShownChannels& shown, std::string_view decimalSeparator,
                          std::span<const std::string> inputPaths = {});

// "Write TLM File": an empty CurrentInputPath becomes "qz7rv.txt" for good;
// then the report is written beside it (".tlm"), never over an input file
// (as for WriteCsvFile: a loaded rec.tlm is not replaced by its own report).
ExportResult WriteTlmFile(Session& session, const ShownChannels& shown, std::span<const std::string> inputPaths = {});

}  // namespace qz7rv
