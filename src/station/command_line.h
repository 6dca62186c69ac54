#pragma once

#include <string>
#include <vector>

#include "decoders/decode_input.h"
#include "program_version.h"

class QCommandLineParser;

namespace qz7rv {

// The two programs: the window (which also takes the batch and station
// forms), and the command line's and the station's own, which has no window.
inline constexpr const char* kWindowProgramName = "qz7rv-decoder";
inline constexpr const char* kStationProgramName = "qz7rv";

// What the program was asked to do. File names are kept as the bytes the
// system passed: a name need not be valid in any character set.
struct CommandLine {
  enum class Action {
    Window,   // show the window and load the files, if any
    Csv,      // load the files without a window and write the CSV table
    Record,   // receive and capture live frames without a window until a signal ends it
    Submit,   // submit the frames of KISS files to the configured telemetry servers
    Help,     // --help
    Version,  // --version
    Error,    // bad arguments: error says why
  };
  Action action = Action::Window;
  std::string programName = kWindowProgramName;  // begins every message line
  InputKind inputKind = InputKind::KissFile;  // the files are server logs or KISS files
  std::string outputPath;              // --csv: where the table goes ("-": standard output); empty: beside the last input file
  std::vector<std::string> filePaths;  // in the order given; with --csv and --submit, "-" is standard input
  std::string error;                   // one line, bytes of the arguments included
  // --record --server HOST:PORT; empty host and port 0 when not given (conf.ini's then).
  std::string serverHost;
  int serverPort = 0;
  bool quiet = false;  // --record --quiet: no line per captured frame
  bool again = false;  // --submit --again: also the frames delivered before
  // --record --status HOST:PORT (a port alone: 127.0.0.1); empty host and
  // port 0 when not given (conf.ini's STATUS_LISTEN then, else no status page).
  std::string statusHost;
  int statusPort = 0;
};

// "HOST:PORT" (an IPv6 address in brackets: "[::1]:8001") into host and a
// port from 1 to 65535; false when the text is not of that form.
bool ParseServerAddress(const std::string& text, std::string& host, int& port);

// Options and arguments of the program named programName, for --help.
void SetUpParser(QCommandLineParser& parser, const std::string& programName);

// Reads the program's arguments as the system passed them (the first is the
// program itself):
//   qz7rv-decoder [--server-log] [FILE...]
//   qz7rv-decoder --csv [--server-log] [-o OUT] FILE...
//   qz7rv-decoder --record [--quiet] [--server HOST:PORT] [--status HOST:PORT]
//   qz7rv-decoder --submit [--again] FILE...
// Options: --server-log, --csv, -o OUT, --output OUT, --output=OUT, --record,
// --server HOST:PORT, --server=HOST:PORT, --status HOST:PORT, --status=HOST:PORT, --quiet, --submit, --again, and
// -h/-?/--help/--help-all, -v/--version (which win over everything else).
// "--" ends the options; "-" alone is a file (standard input with --csv and
// --submit).
// Anything else that starts with "-" is "unknown option <argument>".
// The station's program (kStationProgramName) takes the same arguments but
// has no window: what would start one is an error there.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& programName = kWindowProgramName);

}  // namespace qz7rv
