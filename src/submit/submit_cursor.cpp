/*
 * Keeps, per server and capture place, how far each capture file has been submitted, in a cursor
 * file in the state directory named by a hash of the place and the address without user info.
 * TryLock takes an exclusive lock on a separate lock file so that only one process submits from a
 * place to a server; Load reads and checks the cursor; Save replaces it through a synced temporary
 * file and a rename. CursorSaver moves Save onto its own thread: Update hands over the latest
 * offsets, and the thread saves them a delay after the first unsaved change, or sooner once enough
 * frames pile up. Finish waits for that save, and all of CursorSaver's state is shared with the
 * thread under mutex_.
 */
#include "submit/submit_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QString>
#include <QUrl>

#include "files/input_file.h"
#include "files/station_files.h"

namespace qz7rv {

namespace {

// A longer file is read only this far; unless the cut falls right after a line end, the partial
// last line makes Load call the file cut short.
constexpr std::size_t kCursorReadLimit = 64 * 1024;
// The first line of every cursor file.
constexpr const char* kCursorHeading = "qz7rv submission cursor 2";

}  // namespace

// FNV-1a.
std::string StateFileKey(const std::string& text) {
  // 64-bit FNV-1a: start from the offset basis, then for each byte xor it in and multiply by the
  // prime, wrapping modulo 2^64.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
    // change the key for non-ASCII paths.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Sixteen hex digits plus the terminator; %016llx zero-pads, so every key has exactly 16
  // characters.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

namespace {

// With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A user name and password in the address are the server's to know: the
// cursor is kept, and named, by the address without them.
std::string WithoutUserInfo(const std::string& url) {
  QUrl address(QString::fromStdString(url));
  // An address without user info is kept exactly as given, not re-encoded.
  if (address.userInfo().isEmpty()) return url;
  address.setUserInfo(QString());
  return address.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

SubmitCursor::SubmitCursor(std::string stateDirectory, std::string captureDirectory, std::string url)
    : directory_(WithoutTrailingSlashes(std::move(stateDirectory))),
      captureDirectory_(WithoutTrailingSlashes(std::move(captureDirectory))),
      url_(WithoutUserInfo(url)) {
  // Place and address are joined by a newline before hashing, so the same server fed from two
  // places, or two servers from one place, get separate cursor files.
  path_ = directory_ + "/sids-" + StateFileKey(captureDirectory_ + '\n' + url_) + ".cursor";
}

SubmitCursor::~SubmitCursor() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

SubmitCursor::Lock SubmitCursor::TryLock() {
  problem_.clear();
  const std::string lockPath = LockPath();
  // The lock file is opened once and kept; a program locked out keeps the descriptor and only
  // retries the lock on later calls.
  if (lockFd_ < 0) {
    if (const int error = MakeDirectories(directory_)) {
      problem_ = directory_ + ": cannot be made (" + SystemReason(error) + ")";
      return Lock::Failed;
    }
    // O_NOFOLLOW makes a symlink here fail with ELOOP, reported as "a link"; O_NONBLOCK keeps open
    // from hanging on a fifo.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      problem_ = error == ELOOP ? lockPath + ": a link" : CannotOpenMessage(lockPath, error);
      return Lock::Failed;
    }
    struct stat st {};
    // If fstat fails, st stays zeroed, so the file counts as not regular and that is the problem
    // given.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      const bool regular = S_ISREG(st.st_mode);
      ::close(fd);
      problem_ = lockPath + (regular ? ": owned by another user" : ": not a regular file");
      return Lock::Failed;
    }
    lockFd_ = fd;
  }
  if (const int error = TryLockExclusive(lockFd_, &lockHolder_); error != 0) {
    // EWOULDBLOCK means another process holds the lock: not a problem, so problem_ stays empty.
    if (error == EWOULDBLOCK) return Lock::HeldByAnother;
    problem_ = lockPath + ": cannot be locked (" + SystemReason(error) + ")";
    return Lock::Failed;
  }
  // Only the holder writes the temporary file: one left there now is what a
  // kill during a save left behind.
  ::unlink((path_ + ".tmp").c_str());
  return Lock::Held;
}

long SubmitCursor::LockHolder() const { return lockHolder_; }

// The file holds a heading, the server's address, the capture place, and
// then one line per capture file: its name, a blank and its offset.
SubmitCursor::Kept SubmitCursor::Load(SubmittedOffsets& offsets) {
  // Both are cleared first, so every failing return leaves empty offsets and only this call's
  // problem.
  problem_.clear();
  offsets.clear();
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // No file yet means nothing submitted yet, which is not a problem.
    if (error == ENOENT) return Kept::None;
    problem_ = error == ELOOP ? path_ + ": a link" : CannotOpenMessage(path_, error);
    return error == ELOOP ? Kept::Corrupt : Kept::Unreadable;
  }
  const FileDescriptor file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem_ = NotRegularFileMessage(path_);
    return Kept::Corrupt;
  }
  std::string text(kCursorReadLimit, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ReadSome(fd, text.data() + size, text.size() - size);
    if (n < 0) {
      problem_ = CannotReadMessage(path_, errno);
      return Kept::Unreadable;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  std::size_t at = 0;
  // Only lines ended by '\n' are taken; a trailing piece without one leaves at short of the text's
  // end.
  const auto nextLine = [&](std::string& line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string heading, url, place;
  if (!nextLine(heading) || heading != kCursorHeading || !nextLine(url) || !nextLine(place)) {
    problem_ = path_ + ": not a submission cursor";
    return Kept::Corrupt;
  }
  // A cursor whose own header names another address or place is refused, not used.
  if (url != url_ || place != captureDirectory_) {
    problem_ = path_ + ": the cursor of another server or capture place";
    return Kept::Corrupt;
  }
  std::string line;
  std::string bad;
  while (nextLine(line)) {
    // The last blank splits, so names may contain blanks: "cap 1.bin 4096" gives name "cap 1.bin"
    // and offset 4096.
    const std::size_t blank = line.rfind(' ');
    char* end = nullptr;
    errno = 0;
    const long long offset = blank == std::string::npos ? -1 : std::strtoll(line.c_str() + blank + 1, &end, 10);
    const std::string name = blank == std::string::npos ? std::string() : line.substr(0, blank);
    // Refused: no blank, an empty name, a slash, a negative or out-of-range offset, trailing
    // characters or no digits. Parsing goes on, but only the first bad line is named; a name
    // repeated takes its last offset.
    if (name.empty() || name.find('/') != std::string::npos || offset < 0 || errno != 0 || end == nullptr ||
        *end != '\0' || end == line.c_str() + blank + 1) {
      if (bad.empty()) bad = line;
      continue;
    }
    offsets[name] = offset;
  }
  if (at != text.size() || !bad.empty()) {
    problem_ = path_ + ": not a submission cursor (" + (bad.empty() ? std::string("cut short") : "line \"" + bad + "\"") + ")";
    return Kept::Corrupt;
  }
  return Kept::Read;
}

bool SubmitCursor::Save(const SubmittedOffsets& offsets) {
  if (const int error = MakeDirectories(directory_)) {
    problem_ = path_ + ": no directory " + directory_ + " (" + SystemReason(error) + ")";
    return false;
  }
  // The same layout Load reads; the lines follow the order of the map's names.
  std::string text = std::string(kCursorHeading) + "\n" + url_ + "\n" + captureDirectory_ + "\n";
  for (const auto& [name, offset] : offsets) text += name + " " + std::to_string(offset) + "\n";

  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    problem_ = CannotOpenMessage(directory_, errno);
    return false;
  }
  const FileDescriptor directory(dir);
  const std::string name = BaseName(path_);
  const std::string temporary = name + ".tmp";
  // O_TRUNC discards any leftover temporary; O_NOFOLLOW refuses a link in its place.
  const int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem_ = CannotOpenMessage(path_ + ".tmp", errno);
    return false;
  }
  FileDescriptor file(fd);
  const auto fail = [&](int error) {
    ::unlinkat(dir, temporary.c_str(), 0);
    problem_ = path_ + ": cannot be written (" + SystemReason(error) + ")";
    return false;
  };
  // Made by an earlier version with another mode: readable by the user alone.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so after a crash the cursor's name never points
  // at unwritten content.
  if (::fdatasync(fd) != 0) return fail(errno);
  file = FileDescriptor();
  // The rename replaces the cursor in one step: a reader sees the old file or the new one, never a
  // mix.
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return fail(errno);
  ::fsync(dir);
  problem_.clear();
  return true;
}

}  // namespace qz7rv

namespace qz7rv {

// The thread runs Run from construction until the destructor joins it.
CursorSaver::CursorSaver(SubmitCursor& cursor) : cursor_(cursor), thread_([this] { Run(); }) {}

CursorSaver::~CursorSaver() {
  {
    const std::lock_guard lock(mutex_);
    // With ending_ set, Run still saves anything waiting, then returns; onSaved_ is cleared first
    // so no callback runs during destruction.
    ending_ = true;
    onSaved_ = nullptr;
  }
  wake_.notify_one();
  thread_.join();
}

void CursorSaver::Update(const SubmittedOffsets& offsets, std::int64_t frames) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    latest_ = offsets;
    handedOver_ += frames;
    sinceSave_ += frames;
    if (!waiting_) {
      // The thread starts counting the delay.
      waiting_ = true;
      firstWaiting_ = std::chrono::steady_clock::now();
      wake = true;
    }
    // Wakes the thread only when this update crosses kSaveFrames; updates after that, already
    // above it, add no wake-ups.
    if (sinceSave_ >= kSaveFrames && sinceSave_ - frames < kSaveFrames) wake = true;
  }
  // Only when something changes for the thread: a wake-up for every frame would cost a switch of threads each.
  if (wake) wake_.notify_one();
}

bool CursorSaver::Finish() {
  std::unique_lock lock(mutex_);
  if (waiting_) {
    now_ = true;
    wake_.notify_one();
  }
  saved_.wait(lock, [this] { return !waiting_ && !saving_; });
  // True only when the latest save succeeded and it covered every frame handed over.
  return problem_.empty() && onDisk_ == handedOver_;
}

std::int64_t CursorSaver::Unsaved() const {
  const std::lock_guard lock(mutex_);
  return handedOver_ - onDisk_;
}

std::string CursorSaver::Problem() const {
  const std::lock_guard lock(mutex_);
  return problem_;
}

void CursorSaver::Retry() {
  {
    const std::lock_guard lock(mutex_);
    // A retry is only for a failed save, and never while one is running.
    if (problem_.empty() || saving_) return;
    waiting_ = true;
    now_ = true;
  }
  wake_.notify_one();
}

void CursorSaver::SetOnSaved(std::function<void()> onSaved) {
  const std::lock_guard lock(mutex_);
  onSaved_ = std::move(onSaved);
}

void CursorSaver::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!waiting_) {
      if (ending_) return;
      wake_.wait(lock);
      continue;
    }
    // Waits until kSaveDelay after the first unsaved change, unless asked now, ending, or
    // kSaveFrames are reached; wait_until may return early, so the loop checks again.
    if (!now_ && !ending_ && sinceSave_ < kSaveFrames) {
      const auto due = firstWaiting_ + kSaveDelay;
      if (std::chrono::steady_clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
    }
    // The snapshot and its frame count are taken under the lock, which is then released so Update
    // never waits on the disk.
    const SubmittedOffsets snapshot = latest_;
    const std::int64_t covers = handedOver_;
    waiting_ = false;
    now_ = false;
    sinceSave_ = 0;
    saving_ = true;
    lock.unlock();
    const bool ok = cursor_.Save(snapshot);
    const std::string problem = ok ? std::string() : cursor_.Problem();
    lock.lock();
    saving_ = false;
    if (ok) {
      // max keeps onDisk_ from going back; covers counts only frames this snapshot held.
      onDisk_ = std::max(onDisk_, covers);
      problem_.clear();
    } else {
      // Tried again with the next frame done, or when asked to.
      problem_ = problem;
    }
    saved_.notify_all();
    // Under the lock, so that whoever clears it knows it is not called any more.
    if (onSaved_) onSaved_();
  }
}

}  // namespace qz7rv
