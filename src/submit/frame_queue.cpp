#include "submit/frame_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "capture/capture_file.h"
#include "decoders/decode_input.h"
#include "decoders/kiss.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"
#include "files/input_file.h"
#include "live/utc_clock.h"

namespace qz7rv {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

namespace {

// Bytes of a recording from `position` on: how many were read, 0 at its
// end, -1 with errno when it could not be read.
using ReadAt = std::function<ssize_t(std::int64_t position, std::uint8_t* buffer, std::size_t size)>;

// Reads from `offset` on and hands every telemetry frame of the satellite
// that directly follows a time-stamp frame to `take`, with where its record
// begins (the end of the frame before it, or `offset`) and ends, until
// `take` returns false or the recording has no more. Frame when `take` got
// one at least.
FileScan ScanStampedFrames(const std::string& name, const ReadAt& readAt, std::int64_t offset,
                           const std::function<bool(QueuedFrame&)>& take) {
  FileScan scan;
  KissDeframer deframer;
  std::optional<std::int64_t> stamp;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::int64_t position = offset;
  std::int64_t begin = offset;
  QueuedFrame frame;
  bool found = false;
  bool any = false;
  bool more = true;
  const KissDeframer::FrameHandler onFrame = [&](std::span<const std::uint8_t> bytes, bool overlong) {
    const std::optional<std::int64_t> frameStamp = DecodeTimeStampFrame(bytes);
    if (frameStamp) {
      stamp = frameStamp;
      return true;
    }
    const bool ours = !overlong && ClassifyFrame(bytes) == FrameKind::Telemetry;
    if (ours && stamp) {
      frame.frame.assign(bytes.begin(), bytes.end());
      frame.utcMilliseconds = *stamp;
      stamp.reset();
      found = true;
      return false;
    }
    if (ours) ++scan.unstamped;
    // A stamp belongs to the frame right after it.
    stamp.reset();
    return true;
  };
  while (more) {
    const ssize_t n = readAt(position, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (any) break;  // what was found goes; the error comes again next time
      scan.result = FileScan::Result::Unreadable;
      scan.errorNumber = errno;
      scan.error = CannotReadMessage(name, errno);
      return scan;
    }
    if (n == 0) break;
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(n)) {
      at += deframer.Feed(std::span(chunk.data() + at, static_cast<std::size_t>(n) - at), onFrame);
      if (!found) continue;
      found = false;
      any = true;
      frame.begin = begin;
      frame.end = position + static_cast<std::int64_t>(at);
      begin = frame.end;
      if (!take(frame)) {
        more = false;
        break;
      }
    }
    position += static_cast<std::int64_t>(at);
  }
  if (any) scan.result = FileScan::Result::Frame;
  return scan;
}

FileScan ScanForStampedFrame(const std::string& name, const ReadAt& readAt, std::int64_t offset, QueuedFrame& out) {
  return ScanStampedFrames(name, readAt, offset, [&out](QueuedFrame& frame) {
    out = std::move(frame);
    return false;
  });
}

ReadAt ReadFrom(const FileDescriptor& file) {
  return [&file](std::int64_t position, std::uint8_t* buffer, std::size_t size) {
    return ::pread(file.get(), buffer, size, position);
  };
}

// NextStampedFrame on a file opened already.
FileScan ScanFrom(const FileDescriptor& file, const std::string& path, std::int64_t offset, QueuedFrame& out) {
  FileScan scan = ScanForStampedFrame(path, ReadFrom(file), offset, out);
  if (scan.result == FileScan::Result::Frame) out.file = path;
  return scan;
}

}  // namespace

bool DonePrefix::Done(SubmittedOffsets& offsets, const std::string& file, std::int64_t begin, std::int64_t end) {
  std::int64_t& offset = offsets[file];
  if (begin != offset) {
    // Done before a frame ahead of it: kept until the gap closes.
    if (begin > offset) ahead_[file][begin] = end;
    return false;
  }
  offset = end;
  const auto waiting = ahead_.find(file);
  if (waiting == ahead_.end()) return true;
  std::map<std::int64_t, std::int64_t>& done = waiting->second;
  for (auto next = done.begin(); next != done.end() && next->first <= offset; next = done.erase(next)) {
    offset = std::max(offset, next->second);
  }
  if (done.empty()) ahead_.erase(waiting);
  return true;
}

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
  return ScanFrom(file, path, offset, out);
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

CaptureQueue::CaptureQueue(std::string directory, SubmitCursor& cursor, Clock utcNow)
    : directory_(std::move(directory)),
      cursor_(cursor),
      utcNow_(utcNow != nullptr ? utcNow : &WallUtcMilliseconds),
      saver_(std::make_unique<CursorSaver>(cursor)) {}

CaptureQueue::~CaptureQueue() = default;

bool CaptureQueue::Held() const { return saver_->Unsaved() >= kUnsavedLimit; }

void CaptureQueue::SetWake(std::function<void()> wake) { saver_->SetOnSaved(std::move(wake)); }

std::optional<SubmittedOffsets> CaptureQueue::DoneOffsets() const {
  if (!loaded_) return std::nullopt;
  return submitted_;
}

bool CaptureQueue::Finish() {
  if (saver_->Finish()) return true;
  problem_ = saver_->Problem();
  return false;
}

std::vector<std::string> CaptureQueue::TakeNotices() {
  std::vector<std::string> notices;
  notices.swap(notices_);
  return notices;
}

void CaptureQueue::Notice(const std::string& name, const std::string& line) {
  std::string& said = noticed_[name];
  if (said == line) return;
  said = line;
  notices_.push_back(line);
}

bool CaptureQueue::LoadCursor() {
  if (loaded_) return true;
  const SubmitCursor::Kept kept = cursor_.Load(submitted_);
  switch (kept) {
    case SubmitCursor::Kept::Unreadable:
      problem_ = cursor_.Problem();
      return false;
    case SubmitCursor::Kept::Read:
      break;
    case SubmitCursor::Kept::None:
    case SubmitCursor::Kept::Corrupt: {
      const bool corrupt = kept == SubmitCursor::Kept::Corrupt;
      // The first run for this queue starts at the end of every capture file,
      // so that the frames captured from now on are submitted (earlier
      // recordings go with --submit). A cursor that cannot be used loses no
      // frame: what it could not say goes again from the start of its file.
      if (corrupt) {
        notices_.push_back(cursor_.Problem() + "; the frames of the last " + std::to_string(kLookBackDays) +
                           " days that it does not name are submitted again");
      }
      const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        const FileDescriptor directory(fd);
        for (const Candidate& file : CaptureFiles(fd)) {
          if (!corrupt) submitted_[file.name] = file.size;
        }
      }
      if (!cursor_.Save(submitted_)) {
        problem_ = cursor_.Problem();
        return false;
      }
      break;
    }
  }
  loaded_ = true;
  return true;
}

std::vector<CaptureQueue::Candidate> CaptureQueue::CaptureFiles(int directory) {
  std::vector<Candidate> files;
  const int listed = ::dup(directory);
  if (listed < 0) return files;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return files;
  }
  const std::int64_t firstDay = UtcDayOf(utcNow_()) - kLookBackDays;
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!LooksLikeCaptureFileName(name)) continue;
    const std::string path = directory_ + "/" + name;
    const std::optional<std::int64_t> day = CaptureFileDay(name);
    if (!day) {
      Notice(name, path + ": not submitted (no capture file's date)");
      continue;
    }
    struct stat st {};
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    const char* why = S_ISLNK(st.st_mode)   ? "a link"
                      : !S_ISREG(st.st_mode) ? "not a regular file"
                      : st.st_uid != user    ? "owned by another user"
                                             : nullptr;
    if (why != nullptr) {
      Notice(name, path + ": not submitted (" + why + ")");
      continue;
    }
    noticed_.erase(name);
    const auto kept = submitted_.find(name);
    if (*day < firstDay) {
      // Before the look-back: only while the cursor knows of frames not yet
      // submitted; once it has passed them all, the file leaves the cursor.
      if (kept == submitted_.end()) continue;
      if (kept->second >= static_cast<std::int64_t>(st.st_size)) {
        submitted_.erase(kept);
        continue;
      }
    }
    files.push_back({name, static_cast<std::int64_t>(st.st_size)});
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  return files;
}

std::optional<QueuedFrame> CaptureQueue::Next() {
  problem_.clear();
  if (!LoadCursor()) return std::nullopt;
  if (std::string problem = saver_->Problem(); !problem.empty()) {
    // Nothing more goes while what was done cannot be kept; tried again with each call.
    problem_ = std::move(problem);
    saver_->Retry();
    return std::nullopt;
  }
  if (Held()) return std::nullopt;
  if (ahead_.empty()) ReadAhead();
  if (ahead_.empty()) return std::nullopt;
  QueuedFrame frame = std::move(ahead_.front());
  ahead_.pop_front();
  return frame;
}

void CaptureQueue::ReadAhead() {
  // Frames of one file read at a time: a chunk of it, so that the files
  // are listed and a file is opened once for many frames.
  constexpr std::size_t kReadAheadFrames = 256;
  const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // No capture yet: nothing to submit.
    if (errno != ENOENT) problem_ = CannotOpenMessage(directory_, errno);
    return;
  }
  const FileDescriptor directory(fd);
  for (const Candidate& candidate : CaptureFiles(fd)) {
    const auto kept = submitted_.find(candidate.name);
    std::int64_t offset = kept != submitted_.end() ? kept->second : 0;
    if (offset > candidate.size) {
      // Not the file the cursor was kept for (replaced by a shorter one):
      // its frames go from its start.
      notices_.push_back(cursor_.Path() + ": offset " + std::to_string(offset) + " is past the end of " + directory_ +
                         "/" + candidate.name + " (" + std::to_string(candidate.size) +
                         " bytes); its frames are submitted from its start");
      offset = 0;
      submitted_[candidate.name] = 0;
      donePrefix_.Forget(candidate.name);
      read_.erase(candidate.name);
    }
    const auto readUpTo = read_.find(candidate.name);
    std::int64_t from = offset;
    if (readUpTo != read_.end()) {
      if (readUpTo->second > candidate.size) read_.erase(readUpTo);  // cut short meanwhile
      else from = std::max(from, readUpTo->second);
    }
    if (from >= candidate.size) continue;
    const auto read = readToEnd_.find(candidate.name);
    if (read != readToEnd_.end() && read->second == candidate.size) continue;
    // The file that is read is the one that was checked: no link followed,
    // no FIFO waited on, and still the user's own.
    const std::string path = directory_ + "/" + candidate.name;
    const int file = ::openat(fd, candidate.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
      if (errno != ENOENT) Notice(candidate.name, CannotOpenMessage(path, errno) + "; not submitted");
      continue;
    }
    const FileDescriptor opened(file);
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const FileScan scan = ScanStampedFrames(path, ReadFrom(opened), from, [&](QueuedFrame& frame) {
      frame.file = candidate.name;
      ahead_.push_back(std::move(frame));
      return ahead_.size() < kReadAheadFrames;
    });
    if (scan.result == FileScan::Result::Frame) {
      read_[candidate.name] = ahead_.back().end;
      return;
    }
    if (scan.result == FileScan::Result::Unreadable) {
      Notice(candidate.name, scan.error + "; not submitted");
      continue;
    }
    readToEnd_[candidate.name] = candidate.size;
  }
}

void CaptureQueue::Done(const QueuedFrame& frame) {
  donePrefix_.Done(submitted_, frame.file, frame.begin, frame.end);
  saver_->Update(submitted_);
}

struct FileListQueue::Memory {
  std::unique_ptr<SubmitCursor> cursor;
  SubmittedOffsets offsets;
};

FileListQueue::FileListQueue(std::vector<std::string> paths, std::shared_ptr<const StandardInputRecording> standardInput,
                             std::string stateDirectory, std::string url, bool again)
    : paths_(std::move(paths)),
      standardInput_(std::move(standardInput)),
      stateDirectory_(std::move(stateDirectory)),
      url_(std::move(url)),
      again_(again) {
  standardInputIndex_ = static_cast<std::size_t>(std::find(paths_.begin(), paths_.end(), kStandardInputPath) - paths_.begin());
}

bool FileListQueue::IsStandardInput(const std::string& path) const {
  return standardInput_ != nullptr && path == kStandardInputPath;
}

FileListQueue::~FileListQueue() = default;

namespace {

// The directory and name of a file as a record names it: its real place.
bool RealPlace(const std::string& path, std::string& directory, std::string& name) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string full = real;
  std::free(real);
  const std::size_t slash = full.rfind('/');
  directory = slash == 0 ? "/" : full.substr(0, slash);
  name = full.substr(slash + 1);
  return true;
}

}  // namespace

std::int64_t FileListQueue::StartOf(const std::string& path) {
  std::string directory, name;
  struct stat st {};
  // A recording on standard input has no place to be remembered by.
  if (stateDirectory_.empty() || IsStandardInput(path) || !RealPlace(path, directory, name) || ::stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return 0;
  std::unique_ptr<Memory>& memory = memories_[directory];
  if (!memory) {
    memory = std::make_unique<Memory>();
    memory->cursor = std::make_unique<SubmitCursor>(stateDirectory_, "files " + directory, url_);
    if (memory->cursor->Load(memory->offsets) == SubmitCursor::Kept::Unreadable)
      problems_.push_back(memory->cursor->Problem());
  }
  if (again_) {
    memory->offsets.erase(name);
    return 0;
  }
  const auto kept = memory->offsets.find(name);
  if (kept == memory->offsets.end() || kept->second > static_cast<std::int64_t>(st.st_size)) return 0;
  skippedBytes_ += kept->second;
  return kept->second;
}

std::optional<QueuedFrame> FileListQueue::Next() {
  while (index_ < paths_.size()) {
    if (!started_) {
      offset_ = StartOf(paths_[index_]);
      started_ = true;
    }
    QueuedFrame frame;
    FileScan scan;
    if (IsStandardInput(paths_[index_])) {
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
      frame.begin = offset_;
      offset_ = frame.end;
      return frame;
    }
    // A file that cannot be read is named at the end; the others go on.
    if (scan.result == FileScan::Result::Unreadable) problems_.push_back(scan.error);
    ++index_;
    offset_ = 0;
    started_ = false;
  }
  return std::nullopt;
}

void FileListQueue::Done(const QueuedFrame& frame) {
  std::string directory, name;
  if (stateDirectory_.empty() || IsStandardInput(frame.file) || !RealPlace(frame.file, directory, name)) return;
  const auto memory = memories_.find(directory);
  if (memory == memories_.end()) return;
  // One frame at a time (see Window()): each one done is the next.
  memory->second->offsets[name] = frame.end;
  // The run goes on without its record; the next run may send these frames again.
  if (!memory->second->cursor->Save(memory->second->offsets) &&
      std::find(problems_.begin(), problems_.end(), memory->second->cursor->Problem()) == problems_.end())
    problems_.push_back(memory->second->cursor->Problem());
}

}  // namespace qz7rv
