#include "files/input_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qz7rv {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

std::string NotRegularFileMessage(std::string_view path) {
  std::string m(path);
  m += ": not a regular file";
  return m;
}

std::string CannotOpenMessage(std::string_view path, int error) {
  std::string m(path);
  m += ": cannot be opened (" + SystemReason(error) + ")";
  return m;
}

std::string CannotReadMessage(std::string_view path, int error) {
  std::string m(path);
  m += ": cannot be read (" + SystemReason(error) + ")";
  return m;
}

namespace {

// Files of /proc and /sys look regular but are made up as they are read: some
// never end, some wait for the kernel. None of them is a recording.
bool OnGeneratedFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

}  // namespace

FileDescriptor OpenInputFile(const std::string& path, std::string& message, std::int64_t* sizeAtOpen) {
  // A look before opening spares devices the side effects of an open (a tape
  // rewinding, a serial line raising its signals).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    message = CannotOpenMessage(path, errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    message = NotRegularFileMessage(path);
    return {};
  }
  // The file may have been replaced since: what is opened is checked again.
  // Without O_NONBLOCK a FIFO put there in between would block the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    message = CannotOpenMessage(path, errno);
    return {};
  }
  if (::fstat(fd.get(), &st) != 0) {
    message = CannotOpenMessage(path, errno);
    return {};
  }
  if (!S_ISREG(st.st_mode) || OnGeneratedFileSystem(fd.get())) {
    message = NotRegularFileMessage(path);
    return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    message = CannotOpenMessage(path, errno);
    return {};
  }
  message.clear();
  if (sizeAtOpen != nullptr) *sizeAtOpen = st.st_size;
  return fd;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

}  // namespace qz7rv

namespace qz7rv {

ssize_t InputReader::Read(void* buffer, std::size_t size) {
  if (left_ == 0) return 0;
  if (left_ > 0 && static_cast<std::uint64_t>(left_) < size) size = static_cast<std::size_t>(left_);
  const ssize_t n = ReadSome(fd_, buffer, size);
  if (n > 0 && left_ > 0) left_ -= n;
  return n;
}

}  // namespace qz7rv
