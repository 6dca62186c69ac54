#pragma once

#include <ostream>

#include "station/command_line.h"

namespace qz7rv {

// The window, with the command line's files loaded once the event loop runs.
// Needs a QApplication; returns the event loop's exit code.
int RunWindow(const CommandLine& line);

}  // namespace qz7rv
