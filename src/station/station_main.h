#pragma once

#include <optional>

#include "station/command_line.h"

namespace qz7rv {

// Everything either program does without a window: --help, --version, bad
// arguments (exit 2), --csv and --record, each with no more than a
// QCoreApplication: no display, no fonts. Returns the exit status, or
// nothing when the command line asks for the window.
std::optional<int> RunWithoutWindow(const CommandLine& line, int& argc, char** argv);

// Reads the arguments as the system passed them, before any application
// object exists (file names stay bytes: a name need not be text). Called
// first in main(): it notes the descriptors the program was started with.
CommandLine ReadCommandLine(int argc, char** argv, const std::string& programName);

}  // namespace qz7rv
