#include "submit/submit_cursor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/input_file.h"
#include "files/replace_file.h"
#include "files/station_files.h"

namespace qz7rv {

namespace {

constexpr const char* kStateDirectoryName = "qz7rv-decoder";
constexpr std::size_t kCursorReadLimit = 64 * 1024;

// FNV-1a: a short, stable file name for an address of any length.
std::string AddressKey(const std::string& url) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : url) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

SubmitCursor::~SubmitCursor() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SubmitCursor::TryLock() {
  if (lockFd_ < 0) {
    if (MakeDirectories(directory_) != 0) return false;
    const std::string lockPath = path_ + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return false;
  }
  return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
}

long SubmitCursor::LockHolder() const {
  struct stat st {};
  return lockFd_ >= 0 && ::fstat(lockFd_, &st) == 0 ? qz7rv::LockHolder(st) : 0;
}

std::string StateDirectory(const char* xdgStateHome, const char* home) {
  // A relative XDG_STATE_HOME is no base directory at all.
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
    return WithoutTrailingSlashes(xdgStateHome) + "/" + kStateDirectoryName;
  std::string base = WithoutTrailingSlashes(home != nullptr ? home : "");
  if (base == "/") base.clear();
  return base + "/.local/state/" + kStateDirectoryName;
}

std::string StateDirectory() { return StateDirectory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

SubmitCursor::SubmitCursor(std::string directory, std::string url)
    : directory_(WithoutTrailingSlashes(std::move(directory))), url_(std::move(url)) {
  path_ = directory_ + "/sids-" + AddressKey(url_) + ".cursor";
}

// The file holds three lines: the server's address, the capture file's name
// and the offset of the next record.
std::optional<CursorPlace> SubmitCursor::Load() {
  problem_.clear();
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  const FileDescriptor file = OpenInputFile(path_, problem_);
  if (!file.valid()) return std::nullopt;
  std::string text(kCursorReadLimit, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ReadSome(file.get(), text.data() + size, text.size() - size);
    if (n < 0) {
      problem_ = CannotReadMessage(path_, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  std::string lines[3];
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      problem_ = path_ + ": not a cursor";
      return std::nullopt;
    }
    line = text.substr(at, end - at);
    at = end + 1;
  }
  // Another address with the same key starts afresh.
  if (lines[0] != url_) return std::nullopt;
  CursorPlace place;
  place.file = lines[1];
  char* end = nullptr;
  errno = 0;
  const long long offset = std::strtoll(lines[2].c_str(), &end, 10);
  if (lines[2].empty() || *end != '\0' || errno != 0 || offset < 0 || place.file.find('/') != std::string::npos) {
    problem_ = path_ + ": not a cursor";
    return std::nullopt;
  }
  place.offset = offset;
  return place;
}

bool SubmitCursor::Save(const CursorPlace& place) {
  if (const int error = MakeDirectories(directory_)) {
    problem_ = path_ + ": no directory " + directory_ + " (" + std::strerror(error) + ")";
    return false;
  }
  const OutputResult written =
      WriteOutputFile(path_, url_ + "\n" + place.file + "\n" + std::to_string(place.offset) + "\n");
  if (!written.Written) {
    problem_ = written.Message;
    return false;
  }
  problem_.clear();
  return true;
}

}  // namespace qz7rv
