#include "files/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP
// that cannot be caught, and SIGXFSZ, which is ignored instead so that a write
// past the file size limit fails with EFBIG ("File too large") and is
// reported like any other failed write. The real-time signals are added when
// the handlers are installed.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                   SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
// The ones a fault of the program itself raises; they cannot be held back.
bool IsFaultSignal(int s) {
  return s == SIGILL || s == SIGTRAP || s == SIGBUS || s == SIGFPE || s == SIGSEGV || s == SIGSYS;
}

template <typename Visit>
void ForEachCleanupSignal(Visit visit) {
  for (int s : kCleanupSignals) visit(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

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
    ForEachCleanupSignal([&set](int s) {
      if (!IsFaultSignal(s)) sigaddset(&set, s);
    });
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

// How an output that goes through a descriptor is named in messages.
std::string DescriptorOutputName(const std::string& path) {
  return path == kStandardOutputPath ? std::string(kStandardOutputName) : path;
}

// "is the input file" when the descriptor leads to one of the inputs.
std::string CheckDescriptorOutput(int fd, const std::string& path, std::span<const std::string> inputPaths) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsAnInput(st, inputPaths)) {
    return DescriptorOutputName(path) + ": is the input file";
  }
  return {};
}

OutputResult WriteDescriptor(int fd, const std::string& path, std::string_view bytes,
                             std::span<const std::string> inputPaths) {
  if (std::string refused = CheckDescriptorOutput(fd, path, inputPaths); !refused.empty()) {
    return Failed(std::move(refused));
  }
  if (const int error = WriteAll(fd, bytes)) return Failed(CannotWrite(DescriptorOutputName(path), error));
  OutputResult r;
  r.Written = true;
  return r;
}

// A descriptor number from the text after a ".../fd/" prefix: digits only.
std::optional<int> DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The rule the kernel applies to links in sticky shared directories, applied
// everywhere: a link is followed only when it is the user's own (or the
// super-user's, who could do anything anyway). Another user's link could
// lead the output onto any file of ours.
bool IsForeignLink(const struct stat& link) {
  return S_ISLNK(link.st_mode) && link.st_uid != ::geteuid() && link.st_uid != 0;
}

// The attributes a file's permissions live in beside its mode.
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool MustBeKept(std::string_view name) {
  // The ACL and the user's own attributes must come along; those only the
  // system or the super-user may set (security.*, trusted.*) come where they can.
  return name.rfind("user.", 0) == 0 || name.rfind("system.", 0) == 0;
}

// Copies every extended attribute of the file at `from` (no link: the file
// itself), its access ACL among them, to the open file `to`. 0, or the errno
// of an attribute that had to be kept and could not be.
int CopyAttributes(const std::string& from, int to) {
  std::string names;
  for (;;) {
    const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: the list grew meanwhile
  }
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (size >= 0) {
      value.assign(static_cast<std::size_t>(size), '\0');
      size = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    }
    int error = size < 0 ? errno : 0;
    if (error == ENODATA) continue;  // gone meanwhile
    if (error == 0 && ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
      error = errno;
    }
    if (error != 0 && MustBeKept(name)) return error;
  }
  return 0;
}

// The directory part of a path, with its "/" ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::optional<int> OutputDescriptorOf(const std::string& path) {
  if (path == kStandardOutputPath || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  if (path == "/dev/stdin") return STDIN_FILENO;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                  std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (path.rfind(prefix, 0) == 0) return DescriptorNumber(std::string_view(path).substr(prefix.size()));
  }
  return std::nullopt;
}

std::string CheckOutputPath(const std::string& path, std::span<const std::string> inputPaths) {
  if (OutputDescriptorOf(path)) return {};
  if (path.empty()) return CannotWrite(path, ENOENT);
  if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && IsForeignLink(link)) {
    return path + ": a link owned by another user";
  }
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
  descriptor_ = -1;
  if (const std::optional<int> fd = OutputDescriptorOf(path)) return OpenForDescriptor(*fd, inputPaths);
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
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd_ >= 0) {
      RememberTemporary(temp);
      temp_ = temp;
    } else if (errno != EEXIST) {
      return Failed(CannotWrite(path, errno));
    }
  }
  if (fd_ < 0) return Failed(CannotWrite(path, EEXIST));

  if (exists) {
    // The directory's default ACL may have given the new file to others: it
    // stays ours alone until it has the old file's permissions, and gets no
    // more than those.
    if (::fremovexattr(fd_, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
      return Fail(CannotWrite(path, errno));
    }
    // Attributes first, while the file is still ours to change; the mode
    // last, so that the ACL's mask and the group bits agree as they did.
    if (const int error = CopyAttributes(target_, fd_)) {
      return Fail(path + ": cannot be written with its permissions kept (" + SystemReason(error) + ")");
    }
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

OutputResult OutputFile::OpenForDescriptor(int fd, std::span<const std::string> inputPaths) {
  if (std::string refused = CheckDescriptorOutput(fd, path_, inputPaths); !refused.empty()) {
    return Failed(std::move(refused));
  }
  descriptor_ = fd;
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
  if (fd_ < 0) return Failed(CannotWrite(DescriptorOutputName(path_), errno));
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
  const std::string name = descriptor_ >= 0 ? DescriptorOutputName(path_) : path_;
  if (writeError_ == 0) writeError_ = WriteAll(fd_, buffer_);
  buffer_.clear();
  if (writeError_ != 0) return Fail(CannotWrite(name, writeError_));

  if (descriptor_ >= 0) {
    // Copied from the start of the waiting file to the descriptor, which
    // writes where it stands (at the end when it appends).
    char chunk[64 * 1024];
    off_t offset = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(CannotWrite(name, errno));
      if (n == 0) break;
      if (const int error = WriteAll(descriptor_, std::string_view(chunk, static_cast<std::size_t>(n)))) {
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
  if (const std::optional<int> fd = OutputDescriptorOf(path)) return WriteDescriptor(*fd, path, bytes, inputPaths);
  OutputFile output;
  if (OutputResult opened = output.Open(path, inputPaths); !opened.Written) return opened;
  output.Append(bytes);
  return output.Finish();
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  return WriteOutputFile(path, bytes).Written;
}

void InstallOutputCleanupOnSignals() {
  ForEachCleanupSignal([](int s) {
    // A signal the process was started to ignore stays ignored, and one that
    // something else already handles (a sanitizer's fault handler) stays its.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFileAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(s, &action, nullptr);
  });
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace qz7rv
