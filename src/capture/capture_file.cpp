#include "capture/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoders/kiss.h"
#include "decoders/time_stamp_frame.h"
#include "files/station_files.h"
#include "files/station_places.h"

namespace qz7rv {

namespace {

// A new file's name lasts a power cut only once its directory is on disk too.
void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::int64_t UtcDayOf(std::int64_t utcMilliseconds) {
  constexpr std::int64_t kDay = 86400000;
  return utcMilliseconds >= 0 ? utcMilliseconds / kDay : (utcMilliseconds - kDay + 1) / kDay;
}

std::string CaptureFileName(std::int64_t utcMilliseconds) {
  // "YYYY-MM-DD" of the same text the KISS decoder makes of the stamp.
  return std::string(kCaptureNamePrefix) + FormatUtcMilliseconds(utcMilliseconds).substr(0, 10) +
         std::string(kCaptureNameSuffix);
}

std::optional<std::int64_t> CaptureFileDay(std::string_view name) {
  // "qz7rv-YYYY-MM-DD.kss"
  if (name.size() != kCaptureNamePrefix.size() + 10 + kCaptureNameSuffix.size() ||
      !LooksLikeCaptureFileName(name))
    return std::nullopt;
  const std::string_view date = name.substr(kCaptureNamePrefix.size(), 10);
  int fields[3] = {0, 0, 0};
  for (std::size_t i = 0, field = 0; i < date.size(); ++i) {
    if (i == 4 || i == 7) {
      if (date[i] != '-') return std::nullopt;
      ++field;
      continue;
    }
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
    fields[field] = fields[field] * 10 + (date[i] - '0');
  }
  const std::chrono::year_month_day day{std::chrono::year(fields[0]), std::chrono::month(static_cast<unsigned>(fields[1])),
                                        std::chrono::day(static_cast<unsigned>(fields[2]))};
  if (!day.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(day).time_since_epoch().count();
  // Only the name that this very day gives back: "0000-..." and the like stay out.
  if (CaptureFileName(days * 86400000) != name) return std::nullopt;
  return days;
}

void BuildCaptureRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame,
                        std::int64_t utcMilliseconds) {
  const TimeStampFrameBytes stamp = EncodeTimeStampFrame(utcMilliseconds);

  out.clear();
  out.reserve(2 * (stamp.size() + frame.size()) + 4);
  AppendKissFrame(out, stamp);
  // The data frame goes out as command 0 (data on the first port), whatever
  // port the server named.
  const std::size_t start = out.size();
  AppendKissFrame(out, frame);
  if (!frame.empty()) out[start + 1] = 0;
}

std::vector<std::uint8_t> CaptureRecord(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds) {
  std::vector<std::uint8_t> out;
  BuildCaptureRecord(out, frame, utcMilliseconds);
  return out;
}

CaptureFile::CaptureFile(std::string directory)
    : directory_(CaptureDirectory(PlaceEnvironment::FromProcess(), directory)) {}

CaptureFile::~CaptureFile() { Close(); }

std::string CaptureFile::PathFor(std::int64_t utcMilliseconds) const {
  return directory_ + (directory_ == "/" ? "" : "/") + CaptureFileName(utcMilliseconds);
}

bool CaptureFile::Fail(const std::string& path, int error) {
  error_ = path + ": " + std::strerror(error);
  return false;
}

bool CaptureFile::Refuse(const std::string& path, const std::string& why) {
  error_ = path + ": " + why;
  return false;
}

bool CaptureFile::StillInPlace() const {
  struct stat named{};
  return ::lstat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_;
}

bool CaptureFile::Open(const std::string& path, bool create) {
  if (fd_ >= 0 && path == path_ && StillInPlace()) return true;
  // The file open so far is closed once the new one is locked (or cannot
  // be): at UTC midnight the capturer always holds one of the two, so that
  // another capturer waiting for the place does not take it in between.
  struct Previous {
    int fd;
    bool unsynced;
    ~Previous() {
      if (fd < 0) return;
      if (unsynced) ::fdatasync(fd);
      ::close(fd);
    }
  } previous{fd_, unsynced_};
  fd_ = -1;
  unsynced_ = false;
  lockedOutBy_ = 0;
  path_ = path;
  if (create) {
    if (const int error = MakeDirectories(DirectoryOf(path))) {
      error_ = path + ": no directory " + DirectoryOf(path) + ": " + std::strerror(error);
      return false;
    }
  }
  // Whatever is at the name and is no plain file is refused before it is
  // opened: opening a device has effects of its own. Another user who may
  // write to the directory could have put a link there, to a file of ours
  // that the frames would then be appended to, or a FIFO that would block.
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Refuse(path, "a link");
    if (!S_ISREG(st.st_mode)) return Refuse(path, "not a regular file");
  }
  // The same again in the open itself, for whatever was put there since:
  // no link followed, no wait for a FIFO's reader.
  // Read too: a capturer that takes the file over reads its end.
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool created = create;
  int fd = create ? ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666) : -1;
  if (!create || (fd < 0 && errno == EEXIST)) {
    created = false;
    fd = ::open(path.c_str(), kFlags);
  }
  if (fd < 0) {
    if (errno == ELOOP) return Refuse(path, "a link");
    if (errno == ENXIO || errno == EWOULDBLOCK) return Refuse(path, "not a regular file");
    return Fail(path, errno);
  }
  auto refuseOpen = [&](const std::string& why) {
    ::close(fd);
    return Refuse(path, why);
  };
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(path, error);
  }
  if (!S_ISREG(st.st_mode)) return refuseOpen("not a regular file");
  if (st.st_uid != ::geteuid()) return refuseOpen("owned by another user");
  // One capturer per file: a second one (the window beside the recorder)
  // would write every frame twice.
  long holder = 0;
  if (const int error = TryLockExclusive(fd, &holder); error != 0) {
    if (error != EWOULDBLOCK) {
      ::close(fd);
      return Fail(path, error);
    }
    lockedOutBy_ = holder > 0 ? holder : -1;
    return refuseOpen(holder > 0 ? "already being recorded by process " + std::to_string(holder)
                                 : std::string("already being recorded by another process"));
  }
  fd_ = fd;
  lockedOutBy_ = 0;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  if (created) SyncDirectory(DirectoryOf(path));
  return true;
}

bool CaptureFile::OpenFor(std::int64_t utcMilliseconds) {
  const bool open = Open(PathFor(utcMilliseconds), true);
  openDay_ = open ? UtcDayOf(utcMilliseconds) : kNoDay;
  return open;
}

bool CaptureFile::OpenExistingFor(std::int64_t utcMilliseconds) {
  const bool open = Open(PathFor(utcMilliseconds), false);
  openDay_ = open ? UtcDayOf(utcMilliseconds) : kNoDay;
  return open;
}

bool CaptureFile::Seal() {
  if (fd_ < 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return Fail(path_, errno);
  if (st.st_size == 0) return true;
  std::uint8_t last = 0;
  const ssize_t n = ::pread(fd_, &last, 1, st.st_size - 1);
  if (n < 0) return Fail(path_, errno);
  if (n == 1 && last == kFend) return true;
  record_.assign(1, kFend);
  return WriteRecord();
}

bool CaptureFile::WriteRecord() {
  std::size_t done = 0;
  while (done < record_.size()) {
    const ssize_t n = ::write(fd_, record_.data() + done, record_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(path_, errno);
    }
    // A short write (a full disk) leaves the record cut short; the rest is
    // tried once more, and the reader passes over whatever stays cut.
    done += static_cast<std::size_t>(n);
    unsynced_ = true;
  }
  return true;
}

bool CaptureFile::Append(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds) {
  // The file of the day is open already for all but the first frame of a
  // day, unless the operator took it away since the last frame.
  const bool open = fd_ >= 0 && UtcDayOf(utcMilliseconds) == openDay_ && StillInPlace();
  if (!open && !OpenFor(utcMilliseconds)) {
    if (lockedOutBy_ == 0) ++framesNotWritten_;
    return false;
  }
  BuildCaptureRecord(record_, frame, utcMilliseconds);
  if (!WriteRecord()) {
    ++framesNotWritten_;
    return false;
  }
  // Deleted while the frame was written: the frame would be lost with the
  // file, so it goes into a new one of the same name.
  struct stat written{};
  if (::fstat(fd_, &written) == 0 && written.st_nlink == 0) {
    LetGo();
    if (!OpenFor(utcMilliseconds) || !WriteRecord()) {
      ++framesNotWritten_;
      return false;
    }
  }
  return true;
}

std::int64_t CaptureFile::TakeFramesNotWritten() {
  const std::int64_t n = framesNotWritten_;
  framesNotWritten_ = 0;
  return n;
}

bool CaptureFile::Sync() {
  if (fd_ < 0) return true;
  bool ok = true;
  if (unsynced_) {
    if (::fdatasync(fd_) != 0) {
      ok = Fail(path_, errno);
    } else {
      unsynced_ = false;
    }
  }
  // Moved or deleted away (the operator took the file): the next frame
  // starts it anew under its name.
  if (!StillInPlace()) LetGo();
  return ok;
}

void CaptureFile::LetGo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unsynced_ = false;
}

void CaptureFile::Close() {
  if (fd_ < 0) return;
  Sync();
  LetGo();
}

}  // namespace qz7rv
