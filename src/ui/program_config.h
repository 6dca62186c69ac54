#pragma once

// Where the program finds its conf.ini, shared by the window and the
// headless runs so that both read the same settings.

#include <string>

#include "ui/config.h"

namespace qz7rv {

// The conf.ini the program reads: beside the program file, in programDirectory.
std::string ProgramConfigPath(const std::string& programDirectory);

// Reads and parses that file; a missing or unreadable file gives the empty
// settings (every default kept).
ConfigSettings ReadProgramConfig(const std::string& programDirectory);

}  // namespace qz7rv
