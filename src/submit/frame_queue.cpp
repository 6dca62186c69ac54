#include "submit/frame_queue.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "capture/capture_file.h"
#include "decoders/decode_input.h"
#include "decoders/kiss.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "files/input_file.h"

namespace qz7rv {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

bool IsCaptureFileName(const std::string& name) {
  // "qz7rv-YYYY-MM-DD.kss"
  if (name.size() != 20 || !name.starts_with("qz7rv-") || !name.ends_with(".kss")) return false;
  for (std::size_t i = 6; i < 16; ++i) {
    const bool dash = i == 10 || i == 13;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// Bytes of a recording from `position` on: how many were read, 0 at its
// end, -1 with errno when it could not be read.
using ReadAt = std::function<ssize_t(std::int64_t position, std::uint8_t* buffer, std::size_t size)>;

FileScan ScanForStampedFrame(const std::string& name, const ReadAt& readAt, std::int64_t offset, QueuedFrame& out) {
  FileScan scan;
  KissDeframer deframer;
  std::optional<std::int64_t> stamp;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::int64_t position = offset;
  bool found = false;
  while (!found) {
    const ssize_t n = readAt(position, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      scan.result = FileScan::Result::Unreadable;
      scan.errorNumber = errno;
      scan.error = CannotReadMessage(name, errno);
      return scan;
    }
    if (n == 0) break;
    const std::size_t used =
        deframer.Feed(std::span(chunk.data(), static_cast<std::size_t>(n)), [&](std::span<const std::uint8_t> frame, bool overlong) {
          const std::optional<std::int64_t> frameStamp = DecodeTimeStampFrame(frame);
          if (frameStamp) {
            stamp = frameStamp;
            return true;
          }
          const bool ours = !overlong && ClassifyFrame(frame) == FrameKind::Telemetry;
          if (ours && stamp) {
            out.frame.assign(frame.begin(), frame.end());
            out.utcMilliseconds = *stamp;
            found = true;
            return false;
          }
          if (ours) ++scan.unstamped;
          // A stamp belongs to the frame right after it.
          stamp.reset();
          return true;
        });
    position += static_cast<std::int64_t>(used);
  }
  if (!found) return scan;
  out.end = position;
  scan.result = FileScan::Result::Frame;
  return scan;
}

}  // namespace

FileScan NextStampedFrame(const std::string& path, std::int64_t offset, QueuedFrame& out) {
  std::string message;
  const FileDescriptor file = OpenInputFile(path, message);
  if (!file.valid()) {
    FileScan scan;
    scan.result = FileScan::Result::Unreadable;
    scan.errorNumber = errno;
    scan.error = message;
    return scan;
  }
  FileScan scan = ScanForStampedFrame(
      path, [&file](std::int64_t position, std::uint8_t* buffer, std::size_t size) {
        return ::pread(file.get(), buffer, size, position);
      },
      offset, out);
  if (scan.result == FileScan::Result::Frame) out.file = path;
  return scan;
}

StandardInputRecording ReadStandardInputRecording() {
  StandardInputRecording recording;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  for (;;) {
    const ssize_t n = ReadSome(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0) {
      recording.bytes.clear();
      recording.problem = CannotReadMessage(kStandardInputName, errno);
      break;
    }
    if (n == 0) break;
    recording.bytes.insert(recording.bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return recording;
}

CaptureQueue::CaptureQueue(std::string directory, SubmitCursor& cursor)
    : directory_(std::move(directory)), cursor_(cursor) {}

std::vector<std::string> CaptureQueue::CaptureFileNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (IsCaptureFileName(name)) names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

CursorPlace CaptureQueue::EndOfCapture(const std::string& directory) {
  const std::vector<std::string> names = CaptureFileNames(directory);
  if (names.empty()) return {};
  struct stat st {};
  const std::string path = directory + "/" + names.back();
  return {names.back(), ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0};
}

std::optional<QueuedFrame> CaptureQueue::Next() {
  std::optional<CursorPlace> kept = cursor_.Load();
  if (!kept) {
    if (!cursor_.Problem().empty()) {
      problem_ = cursor_.Problem();
      return std::nullopt;
    }
    // The first run for this server: from what is captured from now on.
    kept = EndOfCapture(directory_);
    if (!cursor_.Save(*kept)) {
      problem_ = cursor_.Problem();
      return std::nullopt;
    }
  }
  CursorPlace place = *kept;
  problem_.clear();
  for (;;) {
    if (!place.file.empty()) {
      QueuedFrame frame;
      const FileScan scan = NextStampedFrame(directory_ + "/" + place.file, place.offset, frame);
      if (scan.result == FileScan::Result::Frame) {
        frame.file = place.file;
        return frame;
      }
      // A file that is gone (the operator took it) is done with.
      if (scan.result == FileScan::Result::Unreadable && scan.errorNumber != ENOENT) {
        problem_ = scan.error;
        return std::nullopt;
      }
    }
    // The next capture file, once this one has nothing more.
    const std::vector<std::string> names = CaptureFileNames(directory_);
    const auto later = std::upper_bound(names.begin(), names.end(), place.file);
    if (later == names.end()) return std::nullopt;
    place = {*later, 0};
  }
}

bool CaptureQueue::Done(const QueuedFrame& frame) {
  if (!cursor_.Save({frame.file, frame.end})) {
    problem_ = cursor_.Problem();
    return false;
  }
  return true;
}

FileListQueue::FileListQueue(std::vector<std::string> paths, std::shared_ptr<const StandardInputRecording> standardInput)
    : paths_(std::move(paths)), standardInput_(std::move(standardInput)) {
  standardInputIndex_ = static_cast<std::size_t>(std::find(paths_.begin(), paths_.end(), kStandardInputPath) - paths_.begin());
}

std::optional<QueuedFrame> FileListQueue::Next() {
  if (next_) return next_;
  while (index_ < paths_.size()) {
    QueuedFrame frame;
    FileScan scan;
    if (standardInput_ && paths_[index_] == kStandardInputPath) {
      const std::vector<std::uint8_t>& bytes = standardInput_->bytes;
      if (index_ == standardInputIndex_ && !standardInput_->problem.empty()) {
        scan.result = FileScan::Result::Unreadable;
        scan.error = standardInput_->problem;
      } else if (index_ == standardInputIndex_) {
        scan = ScanForStampedFrame(
            std::string(kStandardInputName),
            [&bytes](std::int64_t position, std::uint8_t* buffer, std::size_t size) -> ssize_t {
              const std::size_t at = std::min(static_cast<std::size_t>(position), bytes.size());
              const std::size_t n = std::min(size, bytes.size() - at);
              if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
              return static_cast<ssize_t>(n);
            },
            offset_, frame);
        frame.file = paths_[index_];
      }
    } else {
      scan = NextStampedFrame(paths_[index_], offset_, frame);
    }
    unstamped_ += scan.unstamped;
    if (scan.result == FileScan::Result::Frame) {
      offset_ = frame.end;
      next_ = std::move(frame);
      return next_;
    }
    // A file that cannot be read is named at the end; the others go on.
    if (scan.result == FileScan::Result::Unreadable) problems_.push_back(scan.error);
    ++index_;
    offset_ = 0;
  }
  return std::nullopt;
}

bool FileListQueue::Done(const QueuedFrame&) {
  next_.reset();
  return true;
}

}  // namespace qz7rv
