#include "files/station_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/station_files.h"

namespace qz7rv {

namespace {

namespace fs = std::filesystem;

bool IsAbsolute(std::string_view dir) { return !dir.empty() && dir.front() == '/'; }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The account's home directory from the user database, for a process
// started without an absolute HOME.
std::string AccountHome() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

// "<base>/qz7rv-decoder" for an absolute XDG base directory, else
// "<home>/<fallback>/qz7rv-decoder".
std::string BaseDirectory(const PlaceEnvironment& env, const std::string& xdg, const char* fallback) {
  if (IsAbsolute(xdg)) {
    std::string base = WithoutTrailingSlashes(xdg);
    return (base == "/" ? "" : base) + "/" + kProgramDirectoryName;
  }
  return HomeDirectory(env) + "/" + fallback + "/" + kProgramDirectoryName;
}

}  // namespace

PlaceEnvironment PlaceEnvironment::FromProcess(std::string programDirectory) {
  PlaceEnvironment env;
  env.home = Environment("HOME");
  // The user database only when HOME does not do.
  if (!IsAbsolute(env.home)) env.accountHome = AccountHome();
  env.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  env.xdgConfigDirs = Environment("XDG_CONFIG_DIRS");
  env.xdgDataHome = Environment("XDG_DATA_HOME");
  env.xdgStateHome = Environment("XDG_STATE_HOME");
  env.programDirectory = std::move(programDirectory);
  return env;
}

PlaceEnvironment PlaceEnvironment::ForProgram(const std::string& programFileDirectory) {
  return FromProcess(ProgramDirectoryForConfig(programFileDirectory));
}

std::string HomeDirectory(const PlaceEnvironment& env) {
  std::string home = WithoutTrailingSlashes(IsAbsolute(env.home) ? env.home : env.accountHome);
  // Without any home directory the places still lie below "/", never below
  // the current directory.
  if (home == "/" || !IsAbsolute(home)) home.clear();
  return home;
}

std::vector<std::string> ConfigFileCandidates(const PlaceEnvironment& env) {
  std::vector<std::string> candidates;
  candidates.push_back(BaseDirectory(env, env.xdgConfigHome, ".config") + "/" + kConfigFileName);
  if (!env.programDirectory.empty()) {
    candidates.push_back((fs::path(env.programDirectory) / kConfigFileName).string());
  }
  const std::string_view dirs = env.xdgConfigDirs.empty() ? std::string_view("/etc/xdg") : env.xdgConfigDirs;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    if (IsAbsolute(dir)) {
      candidates.push_back((fs::path(std::string(dir)) / kProgramDirectoryName / kConfigFileName).string());
    }
    start = end + 1;
  }
  return candidates;
}

std::optional<std::string> FindConfigFile(const PlaceEnvironment& env) {
  for (const std::string& candidate : ConfigFileCandidates(env)) {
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

std::string ConfigPlaceToName(const PlaceEnvironment& env) {
  if (const std::optional<std::string> found = FindConfigFile(env)) return *found;
  return ConfigFileCandidates(env).front();
}

std::string ProgramDirectoryForConfig(const std::string& programDirectory) {
  if (!IsAbsolute(programDirectory)) return {};
  std::error_code error;
  for (fs::path dir = fs::path(programDirectory).lexically_normal();; dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / "CMakeCache.txt", error)) return programDirectory;
    if (dir == dir.parent_path()) return {};
  }
}

std::string ExpandHomeDirectory(const std::string& directory, const PlaceEnvironment& env) {
  if (directory != "~" && !directory.starts_with("~/")) return directory;
  return HomeDirectory(env) + directory.substr(1);
}

std::string CaptureDirectory(const PlaceEnvironment& env, const std::string& capturePath) {
  if (capturePath.empty()) return BaseDirectory(env, env.xdgDataHome, ".local/share");
  return WithoutTrailingSlashes(ExpandHomeDirectory(capturePath, env));
}

std::string StateDirectory(const PlaceEnvironment& env) { return BaseDirectory(env, env.xdgStateHome, ".local/state"); }

}  // namespace qz7rv
