#include "files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace qz7rv {
namespace {

// ---- the temporary file that a signal must take away -----------------------
//
// A signal handler may touch nothing that allocates or locks, so the name of
// the temporary file being written and its directory's descriptor are kept
// in fixed static places: the handler has no other way to learn what to
// remove. The program writes one output at a time, so one of each does. The
// name is copied in before the flag is set and the flag cleared before the
// name is changed, so the handler reads a whole name or none.
char gTemporaryName[NAME_MAX + 1];
int gTemporaryDirectory = -1;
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
  if (gTemporaryPathSet.load()) ::unlinkat(gTemporaryDirectory, gTemporaryName, 0);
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

void RememberTemporary(int directory, const std::string& name) {
  gTemporaryPathSet.store(false);
  // openat() has accepted the name, so it fits within NAME_MAX.
  const std::size_t n = std::min(name.size(), sizeof gTemporaryName - 1);
  std::memcpy(gTemporaryName, name.data(), n);
  gTemporaryName[n] = '\0';
  gTemporaryDirectory = directory;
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

// How an output that goes through a descriptor is named in messages.
std::string DescriptorOutputName(const std::string& path) {
  return path == kStandardOutputPath ? std::string(kStandardOutputName) : path;
}

// Where the output for a descriptor waits until it is whole.
std::string TemporarySpace() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

std::string TemporarySpaceProblem(const std::string& path, int error) {
  return "temporary space for " + DescriptorOutputName(path) + " ($TMPDIR): " + SystemReason(error);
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

// ---- descriptors the program was started with --------------------------------

// The descriptors open for writing at the start (RecordStartingDescriptors),
// by number, with the file each led to: a number the program has since
// closed and opened again for something of its own no longer counts.
struct StartingDescriptor {
  int fd;
  dev_t device;
  ino_t inode;
};
std::vector<StartingDescriptor> gStartingDescriptors;
bool gStartingDescriptorsRecorded = false;

// Open, and for writing: not read-only, not a mere place (O_PATH).
bool IsWritableDescriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_PATH) != 0) return false;
  return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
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

bool IsStartingDescriptor(int fd) {
  if (!gStartingDescriptorsRecorded) RecordStartingDescriptors();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return std::any_of(gStartingDescriptors.begin(), gStartingDescriptors.end(), [&](const StartingDescriptor& d) {
    return d.fd == fd && d.device == st.st_dev && d.inode == st.st_ino;
  });
}

// Empty when the descriptor may take the output named `path`: the user's
// (open for writing when the program started, and still), and not an input.
std::string CheckDescriptorOutput(int fd, const std::string& path, std::span<const std::string> inputPaths) {
  if (!IsStartingDescriptor(fd) || !IsWritableDescriptor(fd)) return CannotWrite(DescriptorOutputName(path), EBADF);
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

// ---- finding the file to replace, one name at a time ---------------------------

// The rule the kernel applies to links in sticky shared directories, applied
// everywhere: a link is followed only when it is the user's own (or the
// super-user's, who could do anything anyway). Another user's link could
// lead the output onto any file of ours.
bool IsForeignLink(const struct stat& link) {
  return S_ISLNK(link.st_mode) && link.st_uid != ::geteuid() && link.st_uid != 0;
}

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// Where an output goes: the directory (held open, as a place) and the name
// in it, and the file there now, if any, held open as it was looked at.
struct OutputPlace {
  FileDescriptor directory;
  std::string name;
  FileDescriptor file;  // none for a new file
  struct stat st {};
};

// The names of a path, last first (so that the next is at the back).
void PushNames(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The text of the link held open as `link` (the very link looked at, not
// whatever has its name by now).
std::optional<std::string> LinkText(int link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Follows `path` one name at a time, each opened as a place (O_PATH,
// O_NOFOLLOW: no device is opened, no FIFO waited on, no link followed by
// the kernel) in the directory found before it, and every link read from
// the link that was looked at. Empty when it leads to a regular file or to a
// name that does not exist yet; otherwise the message.
std::string FindOutputPlace(const std::string& path, OutputPlace& place) {
  if (path.empty()) return CannotWrite(path, ENOENT);
  FileDescriptor directory(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return CannotWrite(path, errno);
  const bool endsInSlash = path.back() == '/';
  std::vector<std::string> pending;
  PushNames(path, pending);
  if (pending.empty()) return path + ": not a regular file";  // "/"
  bool lastFromLink = false;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    const bool last = pending.empty();
    if (name == "." && !last) continue;
    FileDescriptor entry(::openat(directory.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
      const int error = errno;
      if (error != ENOENT || !last) return CannotWrite(path, error);
      // A link that leads nowhere is not a file to replace.
      if (lastFromLink) return path + ": not a regular file";
      if (endsInSlash) return CannotWrite(path, EISDIR);
      place.directory = std::move(directory);
      place.name = name;
      return {};
    }
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) return CannotWrite(path, errno);
    if (S_ISLNK(st.st_mode)) {
      if (IsForeignLink(st)) return path + ": a link owned by another user";
      if (++links > kMostLinks) return CannotWrite(path, ELOOP);
      const std::optional<std::string> text = LinkText(entry.get());
      if (!text) return CannotWrite(path, errno);
      if (text->empty()) return CannotWrite(path, ENOENT);
      if (text->front() == '/') {
        directory = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory.valid()) return CannotWrite(path, errno);
      }
      if (last) lastFromLink = true;
      const std::size_t before = pending.size();
      PushNames(*text, pending);
      if (pending.size() == before) pending.emplace_back(".");  // a link to "/"
      continue;
    }
    if (last) {
      if (!S_ISREG(st.st_mode) || name == "." || name == "..") return path + ": not a regular file";
      if (endsInSlash) return CannotWrite(path, ENOTDIR);
      place.directory = std::move(directory);
      place.name = name;
      place.file = std::move(entry);
      place.st = st;
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return CannotWrite(path, ENOTDIR);
    directory = std::move(entry);
  }
  return path + ": not a regular file";  // ended on "." or ".."
}

// The name under which the system leads to what `fd` holds open, whatever
// it is called elsewhere by now.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// access(2) for the file held open as a place: 0, or the errno.
int AccessOf(int fd, int mode) {
  if (::faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A kernel older than 5.8 takes no empty name: its /proc name then.
  return ::faccessat(AT_FDCWD, ProcName(fd).c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Whether the output may go to `place`: not an input, and writable (a file),
// or a directory that takes new files.
std::string CheckOutputPlace(const std::string& path, const OutputPlace& place,
                             std::span<const std::string> inputPaths) {
  if (place.file.valid()) {
    if (IsAnInput(place.st, inputPaths)) return path + ": is the input file";
    // A file its owner has made read-only is not replaced behind their back.
    if (const int error = AccessOf(place.file.get(), W_OK)) return CannotWrite(path, error);
    return {};
  }
  if (::faccessat(place.directory.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return CannotWrite(path, errno);
  return {};
}

// ---- what the replaced file keeps -------------------------------------------

// The attributes a file's permissions live in beside its mode.
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool MustBeKept(std::string_view name) {
  // The ACL and the user's own attributes must come along; those only the
  // system or the super-user may set (security.*, trusted.*) come where they can.
  return name.rfind("user.", 0) == 0 || name.rfind("system.", 0) == 0;
}

// The extended attributes of the file held open as a place (`file`, named
// `name` in `directory`), read from that very file: through a descriptor
// open for reading when we may read it and it is still the same file, else
// through its /proc name, which leads to the file held open.
class AttributeSource {
 public:
  AttributeSource(int directory, const std::string& name, int file, const struct stat& st)
      : procName_(ProcName(file)) {
    FileDescriptor readable(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (readable.valid() && ::fstat(readable.get(), &now) == 0 && SameFile(now, st)) readable_ = std::move(readable);
  }
  ssize_t List(char* names, std::size_t size) const {
    return readable_.valid() ? ::flistxattr(readable_.get(), names, size) : ::listxattr(procName_.c_str(), names, size);
  }
  ssize_t Get(const char* name, void* value, std::size_t size) const {
    return readable_.valid() ? ::fgetxattr(readable_.get(), name, value, size)
                             : ::getxattr(procName_.c_str(), name, value, size);
  }

 private:
  FileDescriptor readable_;
  std::string procName_;
};

// Copies every extended attribute of `from`, its access ACL among them, to
// the open file `to`. 0, or the errno of an attribute that had to be kept
// and could not be.
int CopyAttributes(const AttributeSource& from, int to) {
  std::string names;
  for (;;) {
    const ssize_t size = from.List(nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = from.List(names.data(), names.size());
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
    ssize_t size = from.Get(name.c_str(), nullptr, 0);
    if (size >= 0) {
      value.assign(static_cast<std::size_t>(size), '\0');
      size = from.Get(name.c_str(), value.data(), value.size());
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

}  // namespace

void RecordStartingDescriptors() {
  std::vector<StartingDescriptor> writable;
  auto note = [&writable](int fd) {
    struct stat st {};
    if (IsWritableDescriptor(fd) && ::fstat(fd, &st) == 0) writable.push_back({fd, st.st_dev, st.st_ino});
  };
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const std::optional<int> fd = DescriptorNumber(entry->d_name);
      if (fd && *fd != own) note(*fd);
    }
    ::closedir(listing);
  } else {
    // No /proc: every number a descriptor may have, up to a bound.
    rlimit limit {};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 65536) : 1024;
    for (int fd = 0; static_cast<rlim_t>(fd) < top; ++fd) note(fd);
  }
  gStartingDescriptors = std::move(writable);
  gStartingDescriptorsRecorded = true;
}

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
  if (const std::optional<int> fd = OutputDescriptorOf(path)) return CheckDescriptorOutput(*fd, path, inputPaths);
  OutputPlace place;
  if (std::string refused = FindOutputPlace(path, place); !refused.empty()) return refused;
  return CheckOutputPlace(path, place, inputPaths);
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    const SignalsHeld held;
    ::unlinkat(directory_.get(), temp_.c_str(), 0);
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
  directory_ = FileDescriptor();
  if (const std::optional<int> fd = OutputDescriptorOf(path)) return OpenForDescriptor(*fd, inputPaths);

  // The file to replace: the one a link leads to, so that the link stays.
  // From here on everything is done in the directory found, by name in it.
  OutputPlace place;
  if (std::string refused = FindOutputPlace(path, place); !refused.empty()) return Failed(std::move(refused));
  if (std::string refused = CheckOutputPlace(path, place, inputPaths); !refused.empty()) {
    return Failed(std::move(refused));
  }
  const bool exists = place.file.valid();

  // The temporary file lies beside the file it replaces, so the rename never
  // crosses a file system; its short name keeps clear of name-length limits.
  // Beside an existing file it starts readable by us alone and takes the old
  // file's mode once it has the old file's owner.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string temp = ".qz7rv_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".tmp";
    const SignalsHeld held;
    fd_ = ::openat(place.directory.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   exists ? 0600 : 0666);
    if (fd_ >= 0) {
      RememberTemporary(place.directory.get(), temp);
      temp_ = temp;
    } else if (errno != EEXIST) {
      return Failed(CannotWrite(path, errno));
    }
  }
  if (fd_ < 0) return Failed(CannotWrite(path, EEXIST));
  directory_ = std::move(place.directory);
  name_ = place.name;

  if (exists) {
    // The directory's default ACL may have given the new file to others: it
    // stays ours alone until it has the old file's permissions, and gets no
    // more than those.
    if (::fremovexattr(fd_, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
      return Fail(CannotWrite(path, errno));
    }
    // Attributes first, while the file is still ours to change; the mode
    // last, so that the ACL's mask and the group bits agree as they did.
    if (const int error = CopyAttributes(AttributeSource(directory_.get(), name_, place.file.get(), place.st), fd_)) {
      return Fail(path + ": cannot be written with its permissions kept (" + SystemReason(error) + ")");
    }
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) return Fail(CannotWrite(path, errno));
    const struct stat& old = place.st;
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
  // Checked before anything is made: a descriptor that is not the user's
  // never receives the output, and nothing grows in the temporary space.
  if (std::string refused = CheckDescriptorOutput(fd, path_, inputPaths); !refused.empty()) {
    return Failed(std::move(refused));
  }
  // The output waits in a file without a name, so that the descriptor gets
  // all of it or nothing, however long it grows.
  const std::string directory = TemporarySpace();
  fd_ = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without files that have no name: one with a name, taken
    // away at once.
    std::string name = directory + "/.qz7rv_XXXXXX";
    const SignalsHeld held;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) return Failed(TemporarySpaceProblem(path_, errno));
  // Never a file copied into itself.
  struct stat spool {};
  struct stat target {};
  if (::fstat(fd_, &spool) != 0 || ::fstat(fd, &target) != 0 || SameFile(spool, target)) {
    return Fail(CannotWrite(DescriptorOutputName(path_), EBADF));
  }
  descriptor_ = fd;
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
  if (writeError_ == 0) writeError_ = WriteAll(fd_, buffer_);
  buffer_.clear();

  if (descriptor_ >= 0) {
    // Nothing reaches the descriptor unless the whole output waits whole.
    if (writeError_ != 0) return Fail(TemporarySpaceProblem(path_, writeError_));
    // Copied from the start of the waiting file to the descriptor, which
    // writes where it stands (at the end when it appends).
    char chunk[64 * 1024];
    off_t offset = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(TemporarySpaceProblem(path_, errno));
      if (n == 0) break;
      if (const int error = WriteAll(descriptor_, std::string_view(chunk, static_cast<std::size_t>(n)))) {
        return Fail(CannotWrite(DescriptorOutputName(path_), error));
      }
      offset += n;
    }
    Abandon();
    OutputResult r;
    r.Written = true;
    return r;
  }

  if (writeError_ != 0) return Fail(CannotWrite(path_, writeError_));
  if (::fsync(fd_) != 0) return Fail(CannotWrite(path_, errno));
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(CannotWrite(path_, errno));
  {
    // Whatever has the name now is replaced, never followed: a rename
    // takes the place of a link, not of what it leads to.
    const SignalsHeld held;
    if (::renameat(directory_.get(), temp_.c_str(), directory_.get(), name_.c_str()) != 0) {
      return Fail(CannotWrite(path_, errno));
    }
    ForgetTemporary();
    temp_.clear();
  }
  // The new name on disk as well as the content (best effort: the output is
  // already complete for every reader).
  const FileDescriptor dir(::openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  directory_ = FileDescriptor();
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
