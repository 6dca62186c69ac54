// qz7rv: the command line and the station, without a window: --csv, --record.
#include "station/station_main.h"

int main(int argc, char* argv[]) {
  const qz7rv::CommandLine line = qz7rv::ReadCommandLine(argc, argv, qz7rv::kStationProgramName);
  // Without --csv or --record the arguments are an error here: the window is the other program.
  return qz7rv::RunWithoutWindow(line, argc, argv).value_or(2);
}
