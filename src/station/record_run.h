#pragma once

#include <ostream>

#include "station/command_line.h"

namespace qz7rv {

// --record: the station's unattended recorder. Connects to the KISS server
// (--server, else conf.ini's TCP_SERVER and TCP_PORT), appends every frame
// taken to the capture file of its UTC day (CAPTURE_PATH, else the default
// data directory) and tries again every 5 s while the connection is refused
// or lost. Prints one line per captured frame to out ("<time stamp>  <capture
// path>  <frames captured this run>") and every problem to err. Keeps no
// frame store, so there is no limit of frames. SIGINT, SIGTERM or SIGHUP
// end it: the capture is flushed to disk and the result is 0. Returns 2 at
// once when no server is configured. With --status (else conf.ini's
// STATUS_LISTEN) it serves its status page there as well; a page that cannot
// listen is said, and the recording goes on without it. Needs a
// QCoreApplication and no display.
int RunRecord(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace qz7rv
