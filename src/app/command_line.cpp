#include "app/command_line.h"

#include <QCommandLineParser>

namespace qz7rv {

namespace {

const QString kServerLogOption = "server-log";
const QString kCsvOption = "csv";
const QString kOutputOption = "o";
const QString kRecordOption = "record";
const QString kServerOption = "server";

}  // namespace

void SetUpParser(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Telemetry decoder for the satellite QZ7RV: loads KISS files or server logs into the window, "
      "with --csv writes their frames as a CSV table without any window, and with --record captures "
      "live frames from a KISS server without any window.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({kServerLogOption, "Read the files as server logs (default: KISS files)."});
  parser.addOption({kCsvOption,
                    "Load the files without a window, write the CSV table beside the last file "
                    "(or to OUT) and print its path."});
  parser.addOption({QStringList{kOutputOption, "output"}, "With --csv: write the CSV table to <OUT>.", "OUT"});
  parser.addOption({kRecordOption,
                    "Receive frames from the KISS server without a window and append each to the capture "
                    "file of its UTC day, until SIGINT, SIGTERM or SIGHUP."});
  parser.addOption({kServerOption, "With --record: the KISS server (default: conf.ini's TCP_SERVER and TCP_PORT).",
                    "HOST:PORT"});
  parser.addPositionalArgument("FILE", "Files to load, in this order.", "[FILE...]");
}

bool ParseServerAddress(const QString& text, QString& host, int& port) {
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return false;
  QString name = text.left(colon);
  const QString number = text.mid(colon + 1);
  if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
    name = name.mid(1, name.size() - 2);
  } else if (name.contains(QLatin1Char(':'))) {
    return false;  // an IPv6 address needs its brackets
  }
  bool digits = !number.isEmpty() && number.size() <= 5;
  for (const QChar c : number) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  const int value = digits ? number.toInt() : 0;
  if (name.trimmed().isEmpty() || value < 1 || value > 65535) return false;
  host = name;
  port = value;
  return true;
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
  const QStringList servers = parser.values(kServerOption);
  if (parser.isSet(kRecordOption)) {
    line.action = CommandLine::Action::Record;
    if (parser.isSet(kCsvOption)) return fail("--record and --csv do not go together");
    if (!outputs.isEmpty()) return fail("-o is only for --csv");
    if (line.serverLog) return fail("--server-log is not for --record");
    if (!line.files.isEmpty()) return fail("--record takes no FILE");
    if (servers.size() > 1) return fail("--server given more than once");
    if (!servers.isEmpty() && !ParseServerAddress(servers.front(), line.serverHost, line.serverPort))
      return fail("--server needs HOST:PORT with a port from 1 to 65535");
    return line;
  }
  if (!servers.isEmpty()) return fail("--server is only for --record");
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
