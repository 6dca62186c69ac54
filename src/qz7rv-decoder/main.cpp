// qz7rv-decoder: the window. Its batch and station forms (--csv, --record,
// --help, --version) run the same code as the program qz7rv, with no display.
#include <QApplication>

#include "station/station_main.h"
#include "ui/window_run.h"

int main(int argc, char* argv[]) {
  const qz7rv::CommandLine line = qz7rv::ReadCommandLine(argc, argv, qz7rv::kWindowProgramName);
  if (const std::optional<int> status = qz7rv::RunWithoutWindow(line, argc, argv)) return *status;
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(qz7rv::kWindowProgramName);
  QCoreApplication::setApplicationVersion(qz7rv::kProgramVersion);
  return qz7rv::RunWindow(line);
}
