#pragma once

// The desktop's places for the main window's files: the conf.ini it reads and
// the directory its screenshots go to when conf.ini names none.

#include <QString>

#include <optional>
#include <string>

namespace qz7rv {

// The conf.ini that applies to the program in programDirectory, after this
// process's XDG_CONFIG_HOME, HOME and XDG_CONFIG_DIRS (FindConfigFile); its
// path in the file system's encoding, or nullopt when there is none.
std::optional<std::string> FindProgramConfigFile(const QString& programDirectory);

// The screenshot directory without IMAGE_PATH: the user's pictures directory
// and "/", in the file system's encoding; the program directory and "/" on a
// system that names no pictures directory.
std::string DefaultImageDirectory(const QString& programDirectory);

// Creates directory and its parents when missing, so that the first
// screenshot can be written. False when it is still missing.
bool CreateImageDirectory(const std::string& directory);

}  // namespace qz7rv
