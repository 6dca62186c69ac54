#include "config/config_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "config/config.h"

namespace qz7rv {

namespace {

namespace fs = std::filesystem;

bool IsAbsoluteDirectory(std::string_view dir) { return !dir.empty() && dir.front() == '/'; }

std::string InFolder(const std::string& dir) { return (fs::path(dir) / kConfigFolderName / kConfigFileName).string(); }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::vector<std::string> ConfigFileCandidates(const ConfigSearch& search) {
  std::vector<std::string> candidates;

  if (IsAbsoluteDirectory(search.xdgConfigHome)) {
    candidates.push_back(InFolder(search.xdgConfigHome));
  } else if (IsAbsoluteDirectory(search.home)) {
    candidates.push_back(InFolder((fs::path(search.home) / ".config").string()));
  }

  if (!search.programDirectory.empty()) {
    candidates.push_back((fs::path(search.programDirectory) / kConfigFileName).string());
  }

  const std::string_view dirs = search.xdgConfigDirs.empty() ? std::string_view("/etc/xdg") : search.xdgConfigDirs;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    if (IsAbsoluteDirectory(dir)) candidates.push_back(InFolder(std::string(dir)));
    start = end + 1;
  }
  return candidates;
}

std::optional<std::string> FindConfigFile(const ConfigSearch& search) {
  for (const std::string& candidate : ConfigFileCandidates(search)) {
    // Only a place where nothing is (no file, no directory of that name, a
    // link to nothing) passes the search on. Anything else ends it, to be
    // told of by ReadConfigFile, as the user's own settings should not give
    // way to another place without a word: a directory or a FIFO of that
    // name ("not a regular file"), a config directory that cannot be
    // searched, a link loop ("cannot be opened (...)").
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return candidate;
  }
  return std::nullopt;
}

std::string ProgramDirectoryForConfig(const std::string& programDirectory) {
  if (!IsAbsoluteDirectory(programDirectory)) return {};
  std::error_code error;
  for (fs::path dir = fs::path(programDirectory).lexically_normal();; dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / "CMakeCache.txt", error)) return programDirectory;
    if (dir == dir.parent_path()) return {};
  }
}

ConfigSearch ConfigSearchFromEnvironment(std::string programDirectory) {
  return ConfigSearch{Environment("XDG_CONFIG_HOME"), Environment("HOME"), Environment("XDG_CONFIG_DIRS"),
                      std::move(programDirectory)};
}

}  // namespace qz7rv
