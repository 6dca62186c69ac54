#pragma once

#include <ostream>

#include "app/command_line.h"

namespace qz7rv {

// --csv: loads the files as the open command would, writes the CSV table as
// "Write CSV File" would right after the load (header captions of frame 1),
// prints the written path to out and every problem to err, one line each.
// Runs on the model, the decoders and the exports alone: no window, no
// display, at most a QCoreApplication. Returns 0, or 1 when a file could not
// be read, the store filled up or the table could not be written.
int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace qz7rv
