#pragma once

#include <string>
#include <vector>

#include "program_version.h"

class QCommandLineParser;

namespace qz7rv {

inline constexpr const char* kProgramName = "qz7rv-decoder";

// What the program was asked to do. File names are kept as the bytes the
// system passed: a name need not be valid in any character set.
struct CommandLine {
  enum class Action {
    Window,   // show the window and load the files, if any
    Csv,      // load the files without a window and write the CSV table
    Help,     // --help
    Version,  // --version
    Error,    // bad arguments: error says why
  };
  Action action = Action::Window;
  bool serverLog = false;              // the files are server logs, not KISS files
  std::string outputPath;              // --csv: where the table goes ("-": standard output); empty: beside the last input file
  std::vector<std::string> filePaths;  // in the order given; with --csv, "-" is standard input
  std::string error;                   // one line, bytes of the arguments included
};

// Options and arguments of the program, for --help.
void SetUpParser(QCommandLineParser& parser);

// Reads the program's arguments as the system passed them (the first is the
// program itself):
//   qz7rv-decoder [--server-log] [FILE...]
//   qz7rv-decoder --csv [--server-log] [-o OUT] FILE...
// Options: --server-log, --csv, -o OUT, --output OUT, --output=OUT, and
// -h/-?/--help/--help-all, -v/--version (which win over everything else).
// "--" ends the options; "-" alone is a file (standard input with --csv).
// Anything else that starts with "-" is "unknown option <argument>".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace qz7rv
