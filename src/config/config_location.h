#pragma once

// Where conf.ini is looked for, after the freedesktop.org base directory
// rules, without Qt: the environment comes in as values so that the order can
// be tested with any directories.

#include <optional>
#include <string>
#include <vector>

namespace qz7rv {

// The folder of the program's own files below each configuration directory.
inline constexpr const char* kConfigFolderName = "qz7rv-decoder";

// What the lookup depends on. An empty text stands for an unset variable.
struct ConfigSearch {
  std::string xdgConfigHome;     // $XDG_CONFIG_HOME; empty or relative: $HOME/.config
  std::string home;              // $HOME
  std::string xdgConfigDirs;     // $XDG_CONFIG_DIRS, separated by ':'; empty: /etc/xdg
  std::string programDirectory;  // the directory of the program file
};

// The places conf.ini may lie, in the order they are tried:
//   1. <config home>/qz7rv-decoder/conf.ini, the user's own settings;
//   2. <program directory>/conf.ini, so that a build keeps its settings
//      beside the program (see ProgramDirectoryForConfig);
//   3. <dir>/qz7rv-decoder/conf.ini for each dir of $XDG_CONFIG_DIRS in turn,
//      settings for every user of the machine.
// Relative directories are not used (the base directory rules call them
// invalid), nor empty ones: with no $HOME and no $XDG_CONFIG_HOME there is no
// first place.
std::vector<std::string> ConfigFileCandidates(const ConfigSearch& search);

// The first candidate where something is; nullopt when nothing is at any.
// Only a missing file (or a link to nothing) passes the search on. The file
// is not opened: one that cannot be read, that is no regular file (a
// directory, a FIFO, a link to a device), that lies in a directory that
// cannot be searched or is a link loop, still ends the search, as the user's
// own settings should not silently give way to another place;
// ReadConfigFile then says why it read nothing.
std::optional<std::string> FindConfigFile(const ConfigSearch& search);

// The program's directory as a place for conf.ini: the directory itself for a
// program run from its build tree (the directory, or one above it, holds
// CMake's CMakeCache.txt), empty for an installed one, whose conf.ini beside
// it (/usr/bin/conf.ini) would otherwise outrank the administrator's in
// /etc/xdg.
std::string ProgramDirectoryForConfig(const std::string& programDirectory);

// The search as this process's environment gives it.
ConfigSearch ConfigSearchFromEnvironment(std::string programDirectory);

}  // namespace qz7rv
