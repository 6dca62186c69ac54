#pragma once

// Where the station's files are: the conf.ini that is read, the capture
// place and the state place, after the freedesktop.org base directory rules.
// Every part of both programs takes these places from here. The environment
// comes in as values (PlaceEnvironment), so that the rules can be tested with
// any directories.
//
// One rule for the home directory throughout: HOME when it is an absolute
// path, otherwise (unset, empty or relative) the account's home directory
// from the user database, never the directory the program happens to run in
// nor "/". A relative XDG_* directory is no base directory at all (the base
// directory rules call it invalid) and falls back to the home directory's.

#include <optional>
#include <string>
#include <vector>

namespace qz7rv {

// The folder of the program's own files in each base directory:
// ~/.config/qz7rv-decoder, ~/.local/share/qz7rv-decoder, ~/.local/state/qz7rv-decoder.
inline constexpr const char* kProgramDirectoryName = "qz7rv-decoder";
// The settings file's name.
inline constexpr const char* kConfigFileName = "conf.ini";

// What the places depend on. An empty text stands for an unset variable.
struct PlaceEnvironment {
  std::string home;              // $HOME
  std::string accountHome;       // the account's home directory from the user database
  std::string xdgConfigHome;     // $XDG_CONFIG_HOME
  std::string xdgConfigDirs;     // $XDG_CONFIG_DIRS, separated by ':'; empty: /etc/xdg
  std::string xdgDataHome;       // $XDG_DATA_HOME
  std::string xdgStateHome;      // $XDG_STATE_HOME
  std::string programDirectory;  // a place for conf.ini beside the program; empty for none

  // This process's environment and account. `programDirectory` is taken as
  // given (see ForProgram for a program's own directory).
  static PlaceEnvironment FromProcess(std::string programDirectory = {});
  // The same for the program file in `programFileDirectory`: its directory
  // counts as a place for conf.ini only in a build tree
  // (ProgramDirectoryForConfig).
  static PlaceEnvironment ForProgram(const std::string& programFileDirectory);
};

// The home directory after the rule above, without a trailing "/"; empty
// for the root directory (so that "<home>/.config" is "/.config").
std::string HomeDirectory(const PlaceEnvironment& env);

// The places conf.ini may lie, in the order they are tried:
//   1. <config home>/qz7rv-decoder/conf.ini, the user's own settings
//      ($XDG_CONFIG_HOME, else <home>/.config);
//   2. <program directory>/conf.ini, so that a build keeps its settings
//      beside the program;
//   3. <dir>/qz7rv-decoder/conf.ini for each absolute dir of $XDG_CONFIG_DIRS
//      in turn, settings for every user of the machine.
std::vector<std::string> ConfigFileCandidates(const PlaceEnvironment& env);

// The first candidate where something is; nullopt when nothing is at any.
// Only a missing file (or a link to nothing) passes the search on. The file
// is not opened: one that cannot be read, that is no regular file (a
// directory, a FIFO, a link to a device), that lies in a directory that
// cannot be searched or is a link loop, still ends the search, as the user's
// own settings should not silently give way to another place;
// ReadConfigFile then says why it read nothing.
std::optional<std::string> FindConfigFile(const PlaceEnvironment& env);

// Where a new conf.ini would be looked for first: the file found, else the
// first candidate. For messages that tell the user where to put a setting.
std::string ConfigPlaceToName(const PlaceEnvironment& env);

// The program's directory as a place for conf.ini: the directory itself for a
// program run from its build tree (the directory, or one above it, holds
// CMake's CMakeCache.txt), empty for an installed one, whose conf.ini beside
// it (/usr/bin/conf.ini) would otherwise outrank the administrator's in
// /etc/xdg.
std::string ProgramDirectoryForConfig(const std::string& programDirectory);

// "~" or "~/..." with the home directory put in; any other text as it is.
std::string ExpandHomeDirectory(const std::string& directory, const PlaceEnvironment& env);

// Where capture files go: CAPTURE_PATH of conf.ini as given (absolute, or
// "~/..."), or when it is empty $XDG_DATA_HOME/qz7rv-decoder, else
// <home>/.local/share/qz7rv-decoder. No trailing "/".
std::string CaptureDirectory(const PlaceEnvironment& env, const std::string& capturePath = {});

// Where the program keeps its state (the submission cursors and locks):
// $XDG_STATE_HOME/qz7rv-decoder, else <home>/.local/state/qz7rv-decoder. No
// trailing "/".
std::string StateDirectory(const PlaceEnvironment& env);

}  // namespace qz7rv
