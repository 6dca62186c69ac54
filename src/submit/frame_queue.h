#pragma once

// The frames waiting to be submitted, read from KISS files: the capture
// files of live reception (in capture order, from a cursor kept on disk) or
// the files given to --submit. Every frame goes with the time stamp of the
// time-stamp frame right before it, as the capture files write them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "submit/submit_cursor.h"

namespace qz7rv {

struct QueuedFrame {
  std::vector<std::uint8_t> frame;  // decoded KISS frame, command byte first
  std::int64_t utcMilliseconds = 0;
  std::string file;      // the file it was read from, as its queue names it
  std::int64_t end = 0;  // offset just past the frame in that file
};

struct FileScan {
  enum class Result { Frame, End, Unreadable };
  Result result = Result::End;
  std::string error;          // Unreadable: "<path>: cannot be opened (<reason>)" and the like
  int errorNumber = 0;        // Unreadable: the system's reason
  std::int64_t unstamped = 0;  // frames of the satellite passed over for want of a time stamp
};

// Reads the KISS file at `path` from `offset` on to the next telemetry frame
// of the satellite that directly follows a time-stamp frame (command byte 9,
// milliseconds since 1970 UTC), and gives it in `out` (Frame). End when the
// file holds no such frame after `offset` yet: a record still being written
// at the end of a file is left for later. Only regular files are read.
FileScan NextStampedFrame(const std::string& path, std::int64_t offset, QueuedFrame& out);

// A recording on standard input ("-" among the files of --submit), read to
// its end once for every server's queue; `problem` says why it could not be.
struct StandardInputRecording {
  std::vector<std::uint8_t> bytes;
  std::string problem;
};
StandardInputRecording ReadStandardInputRecording();

class FrameQueue {
 public:
  virtual ~FrameQueue() = default;
  // The oldest frame not yet done; the same one until Done(). None when
  // every frame so far is done.
  virtual std::optional<QueuedFrame> Next() = 0;
  // The frame that Next() gave has been delivered or refused: the queue
  // moves past it. False when that could not be kept (Problem() says why);
  // the frame is then still the next one.
  virtual bool Done(const QueuedFrame& frame) = 0;
  // The latest problem met while reading or keeping the place; empty when none.
  virtual const std::string& Problem() const = 0;
};

// The capture files (qz7rv-YYYY-MM-DD.kss) of a directory, in order of
// their names and, within a file, of their records, from a cursor that moves
// on with every Done() and is on disk before Done() returns. A file that is
// gone is passed over.
class CaptureQueue : public FrameQueue {
 public:
  CaptureQueue(std::string directory, SubmitCursor& cursor);
  std::optional<QueuedFrame> Next() override;
  bool Done(const QueuedFrame& frame) override;
  const std::string& Problem() const override { return problem_; }

  // The names of the capture files in `directory`, in capture order.
  static std::vector<std::string> CaptureFileNames(const std::string& directory);
  // Where a new cursor starts: at the end of the newest capture file, so
  // that the frames captured from now on are submitted (earlier recordings
  // go with --submit).
  static CursorPlace EndOfCapture(const std::string& directory);

 private:
  std::string directory_;
  SubmitCursor& cursor_;
  std::string problem_;
};

// The files of --submit, one after the other, each read once. The first
// "-" among them is `standardInput` (as for --csv, a later one has nothing
// left to give); without it, "-" is a file of that name.
class FileListQueue : public FrameQueue {
 public:
  explicit FileListQueue(std::vector<std::string> paths,
                         std::shared_ptr<const StandardInputRecording> standardInput = nullptr);
  std::optional<QueuedFrame> Next() override;
  bool Done(const QueuedFrame& frame) override;
  // Never a problem that stops the queue: a file that cannot be read is
  // passed over and named in Problems().
  const std::string& Problem() const override { return problem_; }

  // Frames of the satellite passed over for want of a time stamp, and the
  // files that could not be read.
  std::int64_t unstamped() const { return unstamped_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  std::vector<std::string> paths_;
  std::shared_ptr<const StandardInputRecording> standardInput_;
  std::size_t standardInputIndex_ = 0;  // of the "-" that reads it
  std::size_t index_ = 0;
  std::int64_t offset_ = 0;
  std::optional<QueuedFrame> next_;
  std::int64_t unstamped_ = 0;
  std::string problem_;
  std::vector<std::string> problems_;
};

}  // namespace qz7rv
