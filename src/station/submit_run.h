#pragma once

#include <ostream>

#include "station/command_line.h"

namespace qz7rv {

// --submit FILE...: submits the frames of KISS files, each with the time
// stamp of the time-stamp frame right before it, to every server of
// conf.ini's SIDS_URL, and prints one line per server with the frames
// delivered, refused and failed. A server that keeps failing is given up
// after three attempts at one frame (within two minutes). Returns 0 when
// every frame reached every server; 1 when one did not (refused, failed,
// without a time stamp, a file that could not be read); 2 when no server is
// configured. Needs a QCoreApplication and no display.
int RunSubmit(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace qz7rv
