/*
 * Reads the program's arguments by hand into a CommandLine, while SetUpParser only gives Qt's
 * parser the options and texts that --help and --version print. ParseCommandLine walks every
 * argument once and keeps just the first error. Help and version then win over everything, errors
 * included. After that, -o and FILE are checked against --csv, and the action is chosen last.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace qz7rv {

namespace {

const QString kServerLogOption = "server-log";
const QString kCsvOption = "csv";
const QString kOutputOption = "o";

}  // namespace

// ParseCommandLine never consults this parser, so an option added here must also be matched by
// hand in the loop below.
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
                    "(or to OUT) and print its path. A FILE named - is standard input."});
  parser.addOption({QStringList{kOutputOption, "output"},
                    "With --csv: write the CSV table to <OUT> (- for standard output).", "OUT"});
  parser.addPositionalArgument("FILE", "Files to load, in this order.", "[FILE...]");
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool csv = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> outputs;
  std::string firstError;
  auto fail = [&firstError](std::string why) {
    if (firstError.empty()) firstError = std::move(why);
  };

  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // "-" is tested before the dash check so it stays a file; after "--", even "--csv" is a file
    // name.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      line.filePaths.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--server-log") {
      line.serverLog = true;
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all") {
      help = true;
    } else if (arg == "-v" || arg == "--version") {
      version = true;
    } else if (arg == "-o" || arg == "--output") {
      // The next argument is taken as it is, so "-o --csv" makes "--csv" the output path; -o as
      // the last argument is an error.
      if (i + 1 < arguments.size()) {
        outputs.push_back(arguments[++i]);
      } else {
        fail(arg + " needs a file name");
      }
    } else if (arg.starts_with("--output=")) {
      // 9 is the length of "--output="; "--output=" alone gives an empty name, which is refused
      // below only with --csv.
      outputs.push_back(arg.substr(9));
    } else {
      fail("unknown option " + arg);
    }
  }

  // Checked before the errors, so "--bogus -h" shows help, and "-h -v" shows help rather than the
  // version.
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  // Skipped after a parse error so that firstError keeps the earliest problem.
  if (firstError.empty()) {
    if (!csv) {
      if (!outputs.empty()) fail("-o is only for --csv");
    } else if (outputs.size() > 1) {
      fail("-o given more than once");
    } else if (!outputs.empty() && outputs.front().empty()) {
      fail("-o needs a file name");
    } else if (line.filePaths.empty()) {
      fail("--csv needs at least one FILE");
    }
  }
  if (!firstError.empty()) {
    line.action = CommandLine::Action::Error;
    line.error = std::move(firstError);
    return line;
  }
  line.action = csv ? CommandLine::Action::Csv : CommandLine::Action::Window;
  // Only a Csv action can reach here with outputs non-empty, since without --csv any -o is an
  // error.
  if (!outputs.empty()) line.outputPath = outputs.front();
  return line;
}

}  // namespace qz7rv
