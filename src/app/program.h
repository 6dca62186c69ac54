#pragma once

#include <ostream>

#include "app/command_line.h"

namespace qz7rv {

// The window, with the command line's files loaded once the event loop runs.
// Needs a QApplication; returns the event loop's exit code.
int RunWindow(const CommandLine& line);

// --csv: loads the files as the open command would (in a window that is never
// shown), writes the CSV table as "Write CSV File" would right after the load,
// prints the written path to out and every problem to err, one line each.
// Needs a QApplication (off screen will do). Returns 0, or 1 when a file could
// not be read, the store filled up or the table could not be written.
int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace qz7rv
