#include "files/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/input_file.h"

namespace qz7rv {
namespace {

// ---- the temporary file that a signal must take away -----------------------
//
// A signal handler may touch nothing that allocates or locks, so the path of
// the temporary file being written is kept in a fixed static buffer, the one
// piece of process-wide state here: the handler has no other way to learn
// what to remove. The program writes one output at a time, so one buffer
// does. The path is copied in before the flag is set and the flag cleared
// before the path is changed, so the handler reads a whole path or none.
char gTemporaryPath[PATH_MAX];
std::atomic<bool> gTemporaryPathSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryFileAndEnd(int signal) {
  if (gTemporaryPathSet.load()) ::unlink(gTemporaryPath);
  // SA_RESETHAND has put the default action back: raised again once this
  // handler returns, the signal ends the program as it would have without us.
  ::raise(signal);
}

// Holds the cleanup signals back in this thread while it lives, so that
// creating the temporary file and recording it, or renaming it and
// forgetting it, is one step as far as a signal is concerned.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void RememberTemporary(const std::string& path) {
  gTemporaryPathSet.store(false);
  // open() has accepted the path, so it fits within PATH_MAX.
  const std::size_t n = std::min(path.size(), sizeof gTemporaryPath - 1);
  std::memcpy(gTemporaryPath, path.data(), n);
  gTemporaryPath[n] = '\0';
  gTemporaryPathSet.store(true);
}

void ForgetTemporary() { gTemporaryPathSet.store(false); }

// ---- messages ---------------------------------------------------------------

std::string CannotWrite(std::string_view path, int error) {
  std::string m(path);
  m += ": cannot be written (" + SystemReason(error) + ")";
  return m;
}

OutputResult Failed(std::string message) {
  OutputResult r;
  r.Message = std::move(message);
  return r;
}

// ---- writing ----------------------------------------------------------------

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool IsAnInput(const struct stat& output, std::span<const std::string> inputPaths) {
  for (const std::string& input : inputPaths) {
    struct stat st {};
    const int got = input == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(input.c_str(), &st);
    if (got == 0 && SameFile(st, output)) return true;
  }
  return false;
}

OutputResult WriteStandardOutput(std::string_view bytes, std::span<const std::string> inputPaths) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IsAnInput(st, inputPaths)) {
    return Failed(std::string(kStandardOutputName) + ": is the input file");
  }
  if (const int error = WriteAll(STDOUT_FILENO, bytes)) return Failed(CannotWrite(kStandardOutputName, error));
  OutputResult r;
  r.Written = true;
  return r;
}

// The directory part of a path, with its "/" ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string CheckOutputPath(const std::string& path, std::span<const std::string> inputPaths) {
  if (path == kStandardOutputPath) return {};
  if (path.empty()) return CannotWrite(path, ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) return CannotWrite(path, error);
    // A link that leads nowhere is not a file to replace.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0) return path + ": not a regular file";
    // A new file: its directory must take it.
    const std::string directory = DirectoryOf(path);
    if (::faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return CannotWrite(path, errno);
    }
    return {};
  }
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  if (IsAnInput(st, inputPaths)) return path + ": is the input file";
  // A file its owner has made read-only is not replaced behind their back.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return CannotWrite(path, errno);
  return {};
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    const SignalsHeld held;
    ::unlink(temp_.c_str());
    ForgetTemporary();
    temp_.clear();
  }
  buffer_.clear();
}

OutputResult OutputFile::Fail(std::string message) {
  Abandon();
  return Failed(std::move(message));
}

OutputResult OutputFile::Open(const std::string& path, std::span<const std::string> inputPaths) {
  Abandon();
  path_ = path;
  writeError_ = 0;
  if (path == kStandardOutputPath) return OpenForStandardOutput(inputPaths);
  if (std::string refused = CheckOutputPath(path, inputPaths); !refused.empty()) return Failed(std::move(refused));

  // The file to replace: the one a link leads to, so that the link stays.
  target_ = path;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return Failed(CannotWrite(path, errno));
      target_ = resolved;
      std::free(resolved);
    }
  }

  // The temporary file lies in the target's directory, so the rename never
  // crosses a file system; its short name keeps clear of name-length limits.
  // Beside an existing file it starts readable by us alone and takes the old
  // file's mode once it has the old file's owner.
  static std::atomic<unsigned> counter{0};
  directory_ = DirectoryOf(target_);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string temp =
        directory_ + ".qz7rv_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".tmp";
    const SignalsHeld held;
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd_ >= 0) {
      RememberTemporary(temp);
      temp_ = temp;
    } else if (errno != EEXIST) {
      return Failed(CannotWrite(path, errno));
    }
  }
  if (fd_ < 0) return Failed(CannotWrite(path, EEXIST));

  if (exists) {
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) return Fail(CannotWrite(path, errno));
    const uid_t uid = mine.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    const gid_t gid = mine.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::fchown(fd_, uid, gid) != 0) {
      return Fail(path + ": cannot be written with its owner kept (" + SystemReason(errno) + ")");
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) return Fail(CannotWrite(path, errno));
  }
  OutputResult r;
  r.Written = true;
  return r;
}

OutputResult OutputFile::OpenForStandardOutput(std::span<const std::string> inputPaths) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IsAnInput(st, inputPaths)) {
    return Failed(std::string(kStandardOutputName) + ": is the input file");
  }
  // The output waits in a file without a name, so that standard output gets
  // all of it or nothing, however long it grows.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string directory = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  fd_ = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::string name = directory + "/.qz7rv_XXXXXX";
    const SignalsHeld held;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) return Failed(CannotWrite(kStandardOutputName, errno));
  OutputResult r;
  r.Written = true;
  return r;
}

bool OutputFile::Append(std::string_view bytes) {
  if (fd_ < 0 || writeError_ != 0) return false;
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) {
    writeError_ = WriteAll(fd_, buffer_);
    buffer_.clear();
  }
  return writeError_ == 0;
}

OutputResult OutputFile::Finish() {
  if (fd_ < 0) return Failed(CannotWrite(path_, EBADF));
  const std::string name = path_ == kStandardOutputPath ? std::string(kStandardOutputName) : path_;
  if (writeError_ == 0) writeError_ = WriteAll(fd_, buffer_);
  buffer_.clear();
  if (writeError_ != 0) return Fail(CannotWrite(name, writeError_));

  if (path_ == kStandardOutputPath) {
    // Copied from the start of the waiting file to standard output.
    char chunk[64 * 1024];
    off_t offset = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(CannotWrite(name, errno));
      if (n == 0) break;
      if (const int error = WriteAll(STDOUT_FILENO, std::string_view(chunk, static_cast<std::size_t>(n)))) {
        return Fail(CannotWrite(name, error));
      }
      offset += n;
    }
    Abandon();
    OutputResult r;
    r.Written = true;
    return r;
  }

  if (::fsync(fd_) != 0) return Fail(CannotWrite(path_, errno));
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(CannotWrite(path_, errno));
  {
    const SignalsHeld held;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(CannotWrite(path_, errno));
    ForgetTemporary();
    temp_.clear();
  }
  // The new name on disk as well as the content (best effort: the output is
  // already complete for every reader).
  const int dir = ::open(directory_.empty() ? "." : directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  OutputResult r;
  r.Written = true;
  return r;
}

OutputResult WriteOutputFile(const std::string& path, std::string_view bytes, std::span<const std::string> inputPaths) {
  if (path == kStandardOutputPath) return WriteStandardOutput(bytes, inputPaths);
  OutputFile output;
  if (OutputResult opened = output.Open(path, inputPaths); !opened.Written) return opened;
  output.Append(bytes);
  return output.Finish();
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  return WriteOutputFile(path, bytes).Written;
}

void InstallOutputCleanupOnSignals() {
  for (int s : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFileAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace qz7rv
