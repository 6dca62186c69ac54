#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace qz7rv {

inline constexpr const char* kProgramName = "qz7rv-decoder";
inline constexpr const char* kProgramVersion = "0.2";

// What the program was asked to do.
struct CommandLine {
  enum class Action {
    Window,   // show the window and load the files, if any
    Csv,      // load the files without a window and write the CSV table
    Record,   // receive and capture live frames without a window until a signal ends it
    Help,     // --help
    Version,  // --version
    Error,    // bad arguments: error says why
  };
  Action action = Action::Window;
  bool serverLog = false;  // the files are server logs, not KISS files
  QString output;          // --csv: where the table goes; empty: beside the last input file
  QStringList files;
  QString error;
  // --record --server HOST:PORT; empty host and port 0 when not given (conf.ini's then).
  QString serverHost;
  int serverPort = 0;
};

// "HOST:PORT" (an IPv6 address in brackets: "[::1]:8001") into host and a
// port from 1 to 65535; false when the text is not of that form.
bool ParseServerAddress(const QString& text, QString& host, int& port);

// Options and arguments of the program, for parsing and for --help.
void SetUpParser(QCommandLineParser& parser);

// Reads the program's arguments (the first is the program itself):
//   qz7rv-decoder [--server-log] [FILE...]
//   qz7rv-decoder --csv [--server-log] [-o OUT] FILE...
//   qz7rv-decoder --record [--server HOST:PORT]
// Needs no application object.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments);

}  // namespace qz7rv
