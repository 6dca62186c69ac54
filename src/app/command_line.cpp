#include "app/command_line.h"

#include <QCommandLineParser>

namespace qz7rv {

namespace {

const QString kServerLogOption = "server-log";
const QString kCsvOption = "csv";
const QString kOutputOption = "o";

}  // namespace

void SetUpParser(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Telemetry decoder for the satellite QZ7RV: loads KISS files or server logs into the window, "
      "or with --csv writes their frames as a CSV table without any window.\n"
      "\n"
      "Settings come from the first of these files that exists:\n"
      "  $XDG_CONFIG_HOME/qz7rv-decoder/conf.ini (default ~/.config/qz7rv-decoder/conf.ini)\n"
      "  conf.ini beside the program file\n"
      "  qz7rv-decoder/conf.ini in each of $XDG_CONFIG_DIRS (default /etc/xdg)\n"
      "Screenshots go to IMAGE_PATH of conf.ini, else to your pictures directory (~/Pictures).\n"
      "More in the manual page qz7rv-decoder(1).");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({kServerLogOption, "Read the files as server logs (default: KISS files)."});
  parser.addOption({kCsvOption,
                    "Load the files without a window, write the CSV table beside the last file "
                    "(or to OUT) and print its path."});
  parser.addOption({QStringList{kOutputOption, "output"}, "With --csv: write the CSV table to <OUT>.", "OUT"});
  parser.addPositionalArgument("FILE", "Files to load, in this order.", "[FILE...]");
}

CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
  CommandLine line;
  auto fail = [&line](const QString& why) {
    line.action = CommandLine::Action::Error;
    line.error = why;
    return line;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet("help")) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (parser.isSet("version")) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  line.serverLog = parser.isSet(kServerLogOption);
  line.files = parser.positionalArguments();
  const QStringList outputs = parser.values(kOutputOption);
  if (!parser.isSet(kCsvOption)) {
    if (!outputs.isEmpty()) return fail("-o is only for --csv");
    line.action = CommandLine::Action::Window;
    return line;
  }
  line.action = CommandLine::Action::Csv;
  if (outputs.size() > 1) return fail("-o given more than once");
  if (!outputs.isEmpty()) {
    if (outputs.front().isEmpty()) return fail("-o needs a file name");
    line.output = outputs.front();
  }
  if (line.files.isEmpty()) return fail("--csv needs at least one FILE");
  return line;
}

}  // namespace qz7rv
