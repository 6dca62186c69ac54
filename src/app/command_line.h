#pragma once

#include <QString>
#include <QStringList>

#include "program_version.h"

class QCommandLineParser;

namespace qz7rv {

inline constexpr const char* kProgramName = "qz7rv-decoder";

// What the program was asked to do.
struct CommandLine {
  enum class Action {
    Window,   // show the window and load the files, if any
    Csv,      // load the files without a window and write the CSV table
    Help,     // --help
    Version,  // --version
    Error,    // bad arguments: error says why
  };
  Action action = Action::Window;
  bool serverLog = false;  // the files are server logs, not KISS files
  QString output;          // --csv: where the table goes; empty: beside the last input file
  QStringList files;
  QString error;
};

// Options and arguments of the program, for parsing and for --help.
void SetUpParser(QCommandLineParser& parser);

// Reads the program's arguments (the first is the program itself):
//   qz7rv-decoder [--server-log] [FILE...]
//   qz7rv-decoder --csv [--server-log] [-o OUT] FILE...
// Needs no application object.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments);

}  // namespace qz7rv
