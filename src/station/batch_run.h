#pragma once

#include <ostream>

#include "station/command_line.h"

namespace qz7rv {

// --csv: reads the files as the open command would and writes the CSV table
// as "Write CSV File" would right after the load (header captions of frame
// 1), one row per frame as it is decoded and with no limit of frames; prints
// the written path to out and every problem to err, one line each.
// A file named "-" is standard input, read to its end; the table goes to
// line.outputPath ("-": standard output, and then nothing else is printed
// there), else beside the last file, else (when that is standard input) to
// standard output: a place fixed before anything is read. An output that is
// an input file or no regular file is refused before anything is read; when
// a file could not be read no table is written, so an earlier one stays as it
// was. Memory does not grow with the input. Runs on the model, the decoders
// and the exports alone: no window, no display, at most a QCoreApplication.
// Returns 0, or 1 when a file could not be read or the table could not be
// written.
int RunCsv(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace qz7rv
