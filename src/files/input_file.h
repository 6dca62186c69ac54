#pragma once

// Opening the files the program reads. Input files are only ever read, and
// only regular files are read: a FIFO, a device, a directory or a socket could
// block the program or feed it without end, and a user who names one has made
// a slip that deserves a clear message rather than a hang.
//
// Paths are bytes as the system gives them (no character set assumed).
// Messages name the path and, where the system failed, end with its reason:
//   "<path>: not a regular file"
//   "<path>: cannot be opened (<reason>)"
//   "<path>: cannot be read (<reason>)"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz7rv {

// A file descriptor of ours, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The system's text for an errno value, e.g. "No such file or directory".
std::string SystemReason(int error);

std::string NotRegularFileMessage(std::string_view path);
std::string CannotOpenMessage(std::string_view path, int error);
std::string CannotReadMessage(std::string_view path, int error);

// Opens a file for reading only, if it is a regular file. Anything else is
// refused at once with "<path>: not a regular file" without waiting: opening a
// FIFO never waits for its writer, and /dev/zero or a /proc or /sys file is
// refused before a byte is read. The descriptor is closed on exec and reads
// block as usual. On failure the descriptor is invalid and `message` says why.
// `sizeAtOpen`, when given, receives the file's size as it was opened.
FileDescriptor OpenInputFile(const std::string& path, std::string& message, std::int64_t* sizeAtOpen = nullptr);

// read(2) that goes on after a signal and waits on a descriptor someone left
// non-blocking: the bytes read, 0 at the end, -1 with errno on failure.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);

// Reads a descriptor piece by piece with ReadSome, up to an end fixed in
// advance: a file is read only up to the size it had when it was opened, so
// that neither a writer that keeps appending nor a file system that makes
// its files up as they are read (tracefs, a FUSE file) can feed a load for
// ever. A negative limit reads to the end of the stream.
class InputReader {
 public:
  explicit InputReader(int fd, std::int64_t limit = -1) : fd_(fd), left_(limit) {}
  // As ReadSome; 0 once the limit is reached.
  ssize_t Read(void* buffer, std::size_t size);

 private:
  int fd_;
  std::int64_t left_;
};

}  // namespace qz7rv
