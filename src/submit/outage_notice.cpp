/*
 * Formats durations, follows one outage's begin and the hours already reported, and keeps that
 * begin in a file across restarts. Failed opens an outage on its first call and then returns
 * StillFailing once per new whole hour; Succeeded closes it and returns its length. KeptOutage
 * writes the name and begin as two lines to a temporary file that is renamed over the path, and
 * Load rejects a file with another name or a malformed number.
 */
#include "submit/outage_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "files/station_files.h"
#include "submit/submit_cursor.h"

namespace qz7rv {

std::string DurationText(std::int64_t milliseconds) {
  // Rounded to the nearest of the smallest unit said: a wait of 4.6 s is "5 s".
  const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
  // Rounds to the nearest unit, e.g. 4600 ms: (4600 + 500) / 1000 = 5.
  const auto rounded = [ms](std::int64_t unit) { return (ms + unit / 2) / unit; };
  const auto part = [](std::int64_t n, const char* unit) { return std::to_string(n) + " " + unit; };
  // Each band rounds in its own unit, so 3,599,600 ms rounds to 3600 s, falls to the minutes band,
  // rounds to 60 min and reads "1 h".
  if (const std::int64_t s = rounded(1000); s < 3600) {
    if (s < 60) return part(s, "s");
    return part(s / 60, "min") + (s % 60 ? " " + part(s % 60, "s") : "");
  }
  if (const std::int64_t m = rounded(60000); m < 1440) {
    return part(m / 60, "h") + (m % 60 ? " " + part(m % 60, "min") : "");
  }
  const std::int64_t h = rounded(3600000);
  return part(h / 24, "d") + (h % 24 ? " " + part(h % 24, "h") : "");
}

OutageNotice::Say OutageNotice::Failed(std::int64_t now) {
  if (!began_) {
    began_ = now;
    hoursSaid_ = 0;
    return Say::Began;
  }
  // Whole hours since the begin: began 0, now 7,300,000 gives 2; with hoursSaid_ at 1 that is
  // StillFailing and hoursSaid_ becomes 2.
  const std::int64_t hours = (now - *began_) / kHour;
  if (hours <= hoursSaid_) return Say::Nothing;
  hoursSaid_ = hours;
  return Say::StillFailing;
}

std::optional<std::int64_t> OutageNotice::Succeeded(std::int64_t now) {
  if (!began_) return std::nullopt;
  const std::int64_t length = now - *began_;
  // The next Failed then starts a new outage and returns Began.
  began_.reset();
  return length;
}

std::string KissOutageFileName(const std::string& server) { return "kiss-outage-" + StateFileKey(server); }

std::optional<std::int64_t> KeptOutage::Load() const {
  std::ifstream in(path_);
  std::string name;
  std::string began;
  if (!std::getline(in, name) || !std::getline(in, began)) return std::nullopt;
  // Another's outage is no news of this one.
  if (name != name_) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(began.c_str(), &end, 10);
  // Rejects an empty field, trailing characters, overflow and values of zero or below.
  if (began.empty() || *end != '\0' || errno != 0 || ms <= 0) return std::nullopt;
  return ms;
}

std::string KeptOutage::Save(std::optional<std::int64_t> beganUtc) const {
  if (!beganUtc) {
    // A file that is already gone counts as removed.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return path_ + ": cannot remove (" + std::strerror(errno) + ")";
    return {};
  }
  const std::size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
  if (const int error = MakeDirectories(directory)) {
    return directory + ": cannot make the directory (" + std::strerror(error) + ")";
  }
  const std::string temp = path_ + ".new";
  ::unlink(temp.c_str());
  const std::string text = name_ + "\n" + std::to_string(*beganUtc) + "\n";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
      // A short write that leaves errno unset still reports EIO.
      error = errno ? errno : EIO;
    }
    ::close(fd);
  }
  // The rename happens only after fsync, so the path holds either the old or the new content,
  // whole.
  if (error == 0 && ::rename(temp.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return path_ + ": cannot write (" + std::strerror(error) + ")";
  }
  return {};
}

}  // namespace qz7rv
