/*
 * Builds and writes two text exports beside the current input file. One is a semicolon-separated
 * CSV of every stored frame's channel values; the other is a fixed-width .tlm report of the
 * channels on screen. Text passes through Utf8ToAnsi, and lines end in CR LF. CSV rows are written
 * straight into a string grown by CsvRowMaxBytes and trimmed afterwards. Both exports end in
 * WriteExport, which adds the current input to the paths WriteOutputFile must not overwrite and
 * turns its result into a status text.
 */
#include "export/text_exports.h"

#include <algorithm>
#include <vector>

#include "export/export_paths.h"
#include "files/replace_file.h"
#include "model/ansi_text.h"
#include "model/number_rules.h"

namespace qz7rv {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitle = "QZ7RV Telemetry Decoder";
constexpr std::string_view kNotice = "report of the frame on screen, written by qz7rv-decoder";
constexpr std::string_view kPairSeparator = " |  ";
constexpr std::string_view kDefaultInputPath = "qz7rv.txt";

// Writes an export beside the current input file, never over any input.
ExportResult WriteExport(const Session& session, std::string path, std::string_view bytes,
                         std::span<const std::string> inputPaths) {
  std::vector<std::string> inputs(inputPaths.begin(), inputPaths.end());
  inputs.push_back(session.CurrentInputPath());
  const OutputResult written = WriteOutputFile(path, bytes, inputs);
  ExportResult r;
  r.Written = written.Written;
  // The path is used in the status text before it is moved into r.Path.
  r.StatusText = written.Written ? path + " has been written" : written.Message;
  r.Path = std::move(path);
  return r;
}

// Text longer than width is appended whole, never cut. Shorter text gets blanks up to width, so
// "V" at width 10 becomes "V" followed by nine blanks.
void AppendPadded(std::string& line, std::string_view text, int width) {
  line += text;
  if (static_cast<int>(text.size()) < width) line.append(static_cast<std::size_t>(width) - text.size(), ' ');
}

}  // namespace

std::string PadRight(std::string_view text, int width) {
  std::string out;
  AppendPadded(out, text, width);
  return out;
}

void AppendCsvHeader(std::string& out, const std::array<std::string, kChannelCount>& captions) {
  for (const std::string& caption : captions) {
    out += Utf8ToAnsi(caption);
    out += ';';
  }
  out += kLineEnd;
}

std::size_t CsvRowMaxBytes(std::string_view ansiSeparator) {
  // Allows, for each channel, the longest number plus the separator's bytes and one ';', then the
  // line end once.
  return kChannelCount * (kGeneralNumberMaxChars + ansiSeparator.size() + 1) + kLineEnd.size();
}

char* WriteCsvRow(char* out, const std::array<double, kChannelCount>& values, std::string_view ansiSeparator) {
  for (double value : values) {
    out = WriteGeneralNumber(out, value, ansiSeparator);
    *out++ = ';';
  }
  return std::copy(kLineEnd.begin(), kLineEnd.end(), out);
}

char* WriteCsvRowOfText(char* out, std::string_view telemetryText, std::string_view ansiSeparator,
                        StoreTextResult& read) {
  // The returned count may exceed kChannelCount, and that is how a text holding extra values is
  // told apart and flagged TooManyTokens. The row still ends with CR LF.
  const std::size_t tokens = WriteBlankSeparatedNumbers(telemetryText, kChannelCount, ansiSeparator, ';', out);
  read = tokens > kChannelCount ? StoreTextResult::TooManyTokens : StoreTextResult::Ok;
  return std::copy(kLineEnd.begin(), kLineEnd.end(), out);
}

void AppendCsvRow(std::string& out, const TelemetryFrame& frame, std::string_view ansiSeparator) {
  // Room for the longest row first, then the numbers written straight into it.
  const std::size_t start = out.size();
  out.resize(start + CsvRowMaxBytes(ansiSeparator));
  char* const end = WriteCsvRow(out.data() + start, frame.Values, ansiSeparator);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string BuildCsvBytes(const Session& session, const std::array<std::string, kChannelCount>& captions,
                          std::string_view decimalSeparator) {
  const std::string separator = Utf8ToAnsi(decimalSeparator);
  std::string out;
  // 128 bytes per row, plus one row for the header, is only a first estimate; the string still
  // grows if rows run longer.
  out.reserve(static_cast<std::size_t>(session.FrameCount() + 1) * 128);
  AppendCsvHeader(out, captions);
  // Records are read by number from 1 to FrameCount, one row each, in store order.
  for (int k = 1; k <= session.FrameCount(); ++k) AppendCsvRow(out, session.Store().record(k), separator);
  return out;
}

std::string BuildTlmBytes(const ShownChannels& shown) {
  std::string out;
  out.reserve(1024);
  out += kTitle;
  out += "   ";
  out += kNotice;
  out += kLineEnd;
  out.append(55, '=');
  out += kLineEnd;
  out += kLineEnd;
  // Six lines, each pairing channel i with i+1 for i = 0, 2, up to 10. Twelve channels appear, in
  // columns of width 32, 10 and 10 on the left and 32, 10 and 8 on the right.
  for (int i = 0; i < 12; i += 2) {
    const auto idx = static_cast<std::size_t>(i);
    AppendPadded(out, Utf8ToAnsi(shown.Captions[idx]), 32);
    AppendPadded(out, Utf8ToAnsi(shown.FieldTexts[idx]), 10);
    AppendPadded(out, ChannelUnit(i, shown.DetumbleMode), 10);
    out += kPairSeparator;
    AppendPadded(out, Utf8ToAnsi(shown.Captions[idx + 1]), 32);
    AppendPadded(out, Utf8ToAnsi(shown.FieldTexts[idx + 1]), 10);
    AppendPadded(out, ChannelUnit(i + 1, shown.DetumbleMode), 8);
    out += kLineEnd;
  }
  return out;
}

ExportResult WriteCsvFile(const Session& session, const ShownChannels& shown, std::string_view decimalSeparator,
                          std::span<const std::string> inputPaths) {
  // With no input file there is nothing to write beside, so the CSV is refused with a status text
  // and nothing is written.
  if (session.CurrentInputPath().empty()) {
    ExportResult r;
    r.StatusText = "no input file";
    return r;
  }
  return WriteExport(session, ExportPath(session.CurrentInputPath(), ".csv"),
                     BuildCsvBytes(session, shown.Captions, decimalSeparator), inputPaths);
}

ExportResult WriteTlmFile(Session& session, const ShownChannels& shown, std::span<const std::string> inputPaths) {
  // The TLM instead falls back to "qz7rv.txt", stored in the session. The report then goes to
  // "qz7rv.tlm", and later commands see the same path.
  if (session.CurrentInputPath().empty()) session.SetCurrentInputPath(std::string(kDefaultInputPath));
  return WriteExport(session, ExportPath(session.CurrentInputPath(), ".tlm"), BuildTlmBytes(shown), inputPaths);
}

}  // namespace qz7rv
