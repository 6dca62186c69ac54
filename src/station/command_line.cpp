/*
 * Builds the help text for a QCommandLineParser and, separately, reads the arguments into a
 * CommandLine by hand: ParseCommandLine never consults the parser, so SetUpParser serves only
 * --help and --version output. ParseCommandLine takes one pass over the arguments, sorting files
 * from options and gathering repeatable values into lists. It then runs its checks in a fixed
 * order: submit, quiet and again, record with server and status, then -o with csv, then the
 * station program's need for an action. Only the first problem found is kept. Help and version
 * return before any check, so they win over every error.
 */
#include "station/command_line.h"

#include <QCommandLineParser>

#include "model/server_address.h"

namespace qz7rv {

namespace {

// These names feed only the help text; ParseCommandLine matches its own string literals, so
// renaming an option here must be repeated there.
const QString kServerLogOption = "server-log";
const QString kCsvOption = "csv";
const QString kOutputOption = "o";
const QString kRecordOption = "record";
const QString kServerOption = "server";
const QString kQuietOption = "quiet";
const QString kStatusOption = "status";
const QString kSubmitOption = "submit";
const QString kAgainOption = "again";

}  // namespace

void SetUpParser(QCommandLineParser& parser, const std::string& programName) {
  // The station program and the window program share every option but get different opening
  // paragraphs and FILE descriptions.
  const bool station = programName == kStationProgramName;
  const QString opening =
      station ? "Command-line tools and station recorder for the satellite QZ7RV, without any window: --csv "
                "writes the frames of KISS files or server logs as a CSV table, --record captures live frames "
                "from a KISS server (and shares them with the telemetry servers of SIDS_URL), --submit shares "
                "the frames of KISS files. The window is qz7rv-decoder.\n"
              : "Telemetry decoder for the satellite QZ7RV: loads KISS files or server logs into the window, "
                "with --csv writes their frames as a CSV table without any window, with --record captures "
                "live frames from a KISS server without any window, and with --submit shares the frames of KISS "
                "files with the telemetry servers of SIDS_URL.\n";
  // The screenshot line is left out for the station program, which has no window to take
  // screenshots from.
  parser.setApplicationDescription(
      opening +
      "\n"
      "Settings come from the first of these files that exists:\n"
      "  $XDG_CONFIG_HOME/qz7rv-decoder/conf.ini (default ~/.config/qz7rv-decoder/conf.ini)\n"
      "  conf.ini beside the program file, when it runs from its build tree\n"
      "  qz7rv-decoder/conf.ini in each of $XDG_CONFIG_DIRS (default /etc/xdg)\n"
      + (station ? QString() : "Screenshots go to IMAGE_PATH of conf.ini, else to your pictures directory (~/Pictures).\n") +
      "Each telemetry server's submission cursor is kept in $XDG_STATE_HOME/qz7rv-decoder "
      "(default ~/.local/state/qz7rv-decoder).\n"
      "More in the manual page " + QString::fromStdString(programName) + "(1).");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({kServerLogOption, "Read the files as server logs (default: KISS files)."});
  parser.addOption({kCsvOption,
                    "Load the files without a window, write the CSV table beside the last file "
                    "(or to OUT) and print its path. A FILE named - is standard input."});
  // The short name "o" and the long alias "output" share one entry, so help shows both with the
  // value name OUT.
  parser.addOption({QStringList{kOutputOption, "output"},
                    "With --csv: write the CSV table to <OUT> (- for standard output).", "OUT"});
  parser.addOption({kRecordOption,
                    "Receive frames from the KISS server without a window and append each to the capture "
                    "file of its UTC day, until SIGINT, SIGTERM or SIGHUP."});
  parser.addOption({kServerOption, "With --record: the KISS server (default: conf.ini's TCP_SERVER and TCP_PORT).",
                    "HOST:PORT"});
  parser.addOption({kQuietOption, "With --record: no line per captured frame on standard output."});
  parser.addOption({kStatusOption,
                    "With --record: serve a status page, /metrics and /status.json at HOST:PORT "
                    "(a PORT alone is 127.0.0.1:PORT; default: conf.ini's STATUS_LISTEN, else none).",
                    "HOST:PORT"});
  parser.addOption({kSubmitOption,
                    "Submit the frames of the KISS files, with the time stamps they hold, to the telemetry "
                    "servers of conf.ini's SIDS_URL; print one line per server with the frames delivered, "
                    "refused and failed. Frames delivered to a server before are not sent to it again."});
  parser.addOption({kAgainOption, "With --submit: send every frame again, also those delivered before."});
  parser.addPositionalArgument("FILE",
                               station ? "With --csv or --submit: the files to read, in this order (- is standard input)."
                                       : "Files to load, in this order.",
                               "[FILE...]");
}

// A thin wrapper over ParseHostPort, which does the splitting and the port range check.
bool ParseServerAddress(const std::string& text, std::string& host, int& port) {
  return ParseHostPort(text, host, port);
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& programName) {
  CommandLine line;
  line.programName = programName;
  bool csv = false;
  bool record = false;
  bool submit = false;
  std::vector<std::string> servers;
  std::vector<std::string> statuses;
  bool help = false;
  bool version = false;
  std::vector<std::string> outputs;
  std::string firstError;
  // Keeps only the first message, so the reported error is the earliest one met in the argument
  // loop or in the checks that follow.
  auto fail = [&firstError](std::string why) {
    if (firstError.empty()) firstError = std::move(why);
  };

  bool optionsEnded = false;
  // Starts at 1 to skip the program itself; an empty or one-element vector leaves the loop unrun
  // and all defaults in place.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // After "--", every argument is a file, even "--csv". An empty argument does not start with
    // '-', so it also counts as a file.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      line.filePaths.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--server-log") {
      line.inputKind = InputKind::ServerLog;
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all") {
      help = true;
    } else if (arg == "-v" || arg == "--version") {
      version = true;
    } else if (arg == "-o" || arg == "--output") {
      // The next argument is taken as the value even when it looks like an option: "-o --csv"
      // gives the output "--csv", and csv stays unset.
      if (i + 1 < arguments.size()) {
        outputs.push_back(arguments[++i]);
      } else {
        fail(arg + " needs a file name");
      }
    } else if (arg.starts_with("--output=")) {
      // "--output=", "--server=" and "--status=" are each 9 characters, so substr(9) keeps the
      // value. "--output=" alone yields an empty name, which the -o checks refuse.
      outputs.push_back(arg.substr(9));
    } else if (arg == "--record") {
      record = true;
    } else if (arg == "--submit") {
      submit = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--again") {
      line.again = true;
    } else if (arg == "--server") {
      if (i + 1 < arguments.size()) {
        servers.push_back(arguments[++i]);
      } else {
        fail(arg + " needs HOST:PORT");
      }
    } else if (arg.starts_with("--server=")) {
      servers.push_back(arg.substr(9));
    } else if (arg == "--status") {
      if (i + 1 < arguments.size()) {
        statuses.push_back(arguments[++i]);
      } else {
        fail(arg + " needs HOST:PORT or PORT");
      }
    } else if (arg.starts_with("--status=")) {
      statuses.push_back(arg.substr(9));
    } else {
      fail("unknown option " + arg);
    }
  }

  // Help is checked before version, and both come before the firstError test, so "--help --bogus"
  // shows help and not an error.
  if (help) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  // When csv and record are both given with submit, the message names --csv, since csv is tested
  // first.
  if (firstError.empty() && submit) {
    if (csv || record) {
      fail(std::string("--submit and ") + (csv ? "--csv" : "--record") + " do not go together");
    } else if (!outputs.empty()) {
      fail("-o is only for --csv");
    } else if (line.inputKind == InputKind::ServerLog) {
      fail("--server-log is not for --submit (it takes KISS files)");
    } else if (line.filePaths.empty()) {
      fail("--submit needs at least one FILE");
    }
  }
  // These run only when nothing failed before, so an unrelated earlier error hides them.
  if (firstError.empty() && line.quiet && !record) fail("--quiet is only for --record");
  if (firstError.empty() && line.again && !submit) fail("--again is only for --submit");
  if (firstError.empty() && record) {
    if (csv) {
      fail("--record and --csv do not go together");
    } else if (!outputs.empty()) {
      fail("-o is only for --csv");
    } else if (line.inputKind == InputKind::ServerLog) {
      fail("--server-log is not for --record");
    } else if (!line.filePaths.empty()) {
      fail("--record takes no FILE");
    } else if (servers.size() > 1) {
      fail("--server given more than once");
    } else if (!servers.empty() && !ParseServerAddress(servers.front(), line.serverHost, line.serverPort)) {
      const std::string& server = servers.front();
      const std::size_t colon = server.rfind(':');
      // For "::1:8001", the last colon is at 3 and the first at 0, so the text is taken as a bare
      // IPv6 address. The message then suggests "[::1]" + ":8001".
      if (!server.empty() && server.front() != '[' && colon != std::string::npos && server.find(':') < colon) {
        // ::1:8001: the address's own colons leave the port unclear.
        fail("--server: write an IPv6 address in brackets, as in [" + server.substr(0, colon) + "]" +
             server.substr(colon));
      } else {
        fail("--server needs HOST:PORT with a port from 1 to 65535");
      }
    }
    // Status is checked only inside the record branch, after every server check has passed.
    if (firstError.empty() && statuses.size() > 1) {
      fail("--status given more than once");
    } else if (firstError.empty() && !statuses.empty() &&
               !ParseListenAddress(statuses.front(), line.statusHost, line.statusPort)) {
      fail("--status needs HOST:PORT or PORT with a port from 1 to 65535 (an IPv6 address in brackets)");
    }
  } else if (firstError.empty() && !servers.empty()) {
    fail("--server is only for --record");
  } else if (firstError.empty() && !statuses.empty()) {
    fail("--status is only for --record");
  }
  // A non-csv run with -o can reach this only without submit or record, as both refused -o
  // earlier.
  if (firstError.empty()) {
    if (!csv) {
      if (!outputs.empty()) fail("-o is only for --csv");
    } else if (outputs.size() > 1) {
      fail("-o given more than once");
    } else if (!outputs.empty() && outputs.front().empty()) {
      // Catches both "-o ''" and "--output=", which each push an empty value.
      fail("-o needs a file name");
    } else if (line.filePaths.empty()) {
      fail("--csv needs at least one FILE");
    }
  }
  // Only the station program needs an action; the window program falls through to Action::Window.
  if (firstError.empty() && !csv && !record && !submit && programName == kStationProgramName) {
    fail(std::string("give --csv, --record or --submit (the window is ") + kWindowProgramName + ")");
  }
  if (!firstError.empty()) {
    line.action = CommandLine::Action::Error;
    line.error = std::move(firstError);
    return line;
  }
  // At most one of record, submit and csv can still be set, since every pair failed above; the
  // order only sets Window as the fallback.
  line.action = record   ? CommandLine::Action::Record
                : submit ? CommandLine::Action::Submit
                : csv    ? CommandLine::Action::Csv
                         : CommandLine::Action::Window;
  // Reached only with csv, so outputPath stays empty for the other actions.
  if (!outputs.empty()) line.outputPath = outputs.front();
  return line;
}

}  // namespace qz7rv
