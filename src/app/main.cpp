#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/batch_run.h"
#include "app/program.h"
#include "export/replace_file.h"

namespace {

// A batch run's standard error holds its own problems only: Qt's notes about
// the off-screen session it runs in are dropped; its critical messages stay.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

void NameTheProgram() {
  QCoreApplication::setApplicationName(qz7rv::kProgramName);
  QCoreApplication::setApplicationVersion(qz7rv::kProgramVersion);
}

}  // namespace

int main(int argc, char* argv[]) {
  // An interrupted run takes its half-written output with it.
  qz7rv::InstallOutputCleanupOnSignals();
  // The arguments are read before any application object exists, so that a
  // batch run, --help and bad arguments never need a display.
  // They stay the bytes the system passed: a file name need not be text.
  const std::vector<std::string> arguments(argv, argv + argc);
  const qz7rv::CommandLine line = qz7rv::ParseCommandLine(arguments);
  QCommandLineParser parser;
  qz7rv::SetUpParser(parser);

  using Action = qz7rv::CommandLine::Action;
  switch (line.action) {
    case Action::Help:
    case Action::Version: {
      QCoreApplication app(argc, argv);
      NameTheProgram();
      if (line.action == Action::Help) parser.showHelp(0);
      parser.showVersion();
    }
    case Action::Error:
      std::fprintf(stderr, "%s: %s\n", qz7rv::kProgramName, line.error.c_str());
      return 2;
    case Action::Csv: {
      // No display, no fonts, no window: the model, the decoders and the exports.
      qInstallMessageHandler(KeepQtQuiet);
      QCoreApplication app(argc, argv);
      NameTheProgram();
      return qz7rv::RunCsv(line, std::cout, std::cerr);
    }
    case Action::Window:
      break;
  }
  QApplication app(argc, argv);
  NameTheProgram();
  return qz7rv::RunWindow(line);
}
