#include "station/station_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "files/replace_file.h"
#include "station/batch_run.h"
#include "station/record_run.h"
#include "station/submit_run.h"

namespace qz7rv {

namespace {

// A run without a window writes its own problems to standard error, and only
// Qt's critical messages beside them.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

void NameTheProgram(const CommandLine& line) {
  QCoreApplication::setApplicationName(QString::fromStdString(line.programName));
  QCoreApplication::setApplicationVersion(kProgramVersion);
}

// Standard input, output and error are held open from the start. One that
// the program was started without gets /dev/null opened as a path only
// (O_PATH), which can be neither read nor written: nothing the program opens
// later (a table, a socket, Qt's own descriptors) takes that number and
// receives what was meant for the stream, and reading a closed standard
// input or writing a closed standard output still fails as it did, with
// "Bad file descriptor".
void HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_PATH);
    // The lowest free number is taken, which is this one, the others below
    // being open already.
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv, const std::string& programName) {
  // Before anything of ours is open: the descriptors an output may name.
  RecordStartingDescriptors();
  HoldStandardDescriptors();
  // An interrupted run takes its half-written output with it.
  InstallOutputCleanupOnSignals();
  const std::vector<std::string> arguments(argv, argv + argc);
  return ParseCommandLine(arguments, programName);
}

std::optional<int> RunWithoutWindow(const CommandLine& line, int& argc, char** argv) {
  using Action = CommandLine::Action;
  switch (line.action) {
    case Action::Help:
    case Action::Version: {
      QCoreApplication app(argc, argv);
      NameTheProgram(line);
      QCommandLineParser parser;
      SetUpParser(parser, line.programName);
      if (line.action == Action::Help) parser.showHelp(0);
      parser.showVersion();
    }
    case Action::Error:
      std::fprintf(stderr, "%s: %s\n", line.programName.c_str(), line.error.c_str());
      return 2;
    case Action::Csv: {
      qInstallMessageHandler(KeepQtQuiet);
      QCoreApplication app(argc, argv);
      NameTheProgram(line);
      return RunCsv(line, std::cout, std::cerr);
    }
    case Action::Record: {
      qInstallMessageHandler(KeepQtQuiet);
      QCoreApplication app(argc, argv);
      NameTheProgram(line);
      return RunRecord(line, std::cout, std::cerr);
    }
    case Action::Submit: {
      qInstallMessageHandler(KeepQtQuiet);
      QCoreApplication app(argc, argv);
      NameTheProgram(line);
      return RunSubmit(line, std::cout, std::cerr);
    }
    case Action::Window:
      break;
  }
  return std::nullopt;
}

}  // namespace qz7rv
