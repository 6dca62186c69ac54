#pragma once

// The frames waiting to be submitted, read from KISS files: the capture
// files of live reception (in capture order, from a cursor kept on disk) or
// the files given to --submit. Every frame goes with the time stamp of the
// time-stamp frame right before it, as the capture files write them.

#include <cstdint>
#include <map>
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
  // Lines for the operator met since the last call, each said once: what
  // the queue passed over and why, a cursor it could not use.
  virtual std::vector<std::string> TakeNotices() { return {}; }
};

// The capture files of one capture place as the queue of one server. The
// queue is every frame of the user's own capture files (regular files, not
// links, named qz7rv-YYYY-MM-DD.kss after a real date) that is not yet
// submitted: the cursor keeps, for each file, the offset up to which it is
// submitted, so that a frame appended to any file after others were
// submitted (a clock set back across midnight, a second capturer at the
// place) is submitted still, and no name, however late its date, stands in
// the way of another file. Files go in order of their names, and within a
// file in order of their records. Anything else at a capture name (a link,
// a directory, another user's file, a date that does not exist) is named
// once and passed over.
//
// How far back it looks: the files dated within the last kLookBackDays days
// (of the UTC date now) and every later one, and any older file that still
// has frames the cursor has not passed. A file of before then that the
// cursor does not know (copied in from an archive) is not submitted: that
// is what --submit is for.
class CaptureQueue : public FrameQueue {
 public:
  static constexpr std::int64_t kLookBackDays = 7;
  using Clock = std::int64_t (*)();  // milliseconds since 1970 UTC

  CaptureQueue(std::string directory, SubmitCursor& cursor, Clock utcNow = nullptr);
  std::optional<QueuedFrame> Next() override;
  bool Done(const QueuedFrame& frame) override;
  const std::string& Problem() const override { return problem_; }
  std::vector<std::string> TakeNotices() override;

 private:
  struct Candidate {
    std::string name;
    std::int64_t size = 0;
  };
  // Reads the cursor once; false with problem_ when it cannot be read.
  bool LoadCursor();
  // The user's own capture files of the place that the queue looks at, in
  // order of their names; names the others once.
  std::vector<Candidate> CaptureFiles(int directory);
  void Notice(const std::string& name, const std::string& line);

  std::string directory_;
  SubmitCursor& cursor_;
  Clock utcNow_;
  bool loaded_ = false;
  SubmittedOffsets submitted_;
  // The size a file had when it was last read to its end without a frame;
  // it is read again only once it has grown.
  std::map<std::string, std::int64_t> readToEnd_;
  std::map<std::string, std::string> noticed_;  // name -> what was said of it
  std::vector<std::string> notices_;
  std::string problem_;
};

// The files of --submit, one after the other, each read once. The first
// "-" among them is `standardInput` (as for --csv, a later one has nothing
// left to give); without it, "-" is a file of that name. With a state
// directory it remembers, as the capture queue does, what reached the
// server: for each file (by its directory and name) the offset up to which
// its frames were delivered or refused, in a cursor of the file's directory
// and the server ("files <directory>" as its place), so that a new run sends
// only what is left. A file shorter than its offset is sent from its start.
// `again` starts every file from its beginning (and remembers from there).
class FileListQueue : public FrameQueue {
 public:
  explicit FileListQueue(std::vector<std::string> paths,
                         std::shared_ptr<const StandardInputRecording> standardInput = nullptr,
                         std::string stateDirectory = {}, std::string url = {}, bool again = false);
  ~FileListQueue() override;
  std::optional<QueuedFrame> Next() override;
  bool Done(const QueuedFrame& frame) override;
  // Never a problem that stops the queue: a file that cannot be read is
  // passed over and named in Problems().
  const std::string& Problem() const override { return problem_; }

  // Frames of the satellite passed over for want of a time stamp, and the
  // files that could not be read (or whose record could not be kept).
  std::int64_t unstamped() const { return unstamped_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  // Bytes of the files passed over as delivered in an earlier run.
  std::int64_t skippedBytes() const { return skippedBytes_; }

 private:
  struct Memory;
  // The offset the file starts at, from what is remembered.
  std::int64_t StartOf(const std::string& path);

  bool IsStandardInput(const std::string& path) const;

  std::vector<std::string> paths_;
  std::shared_ptr<const StandardInputRecording> standardInput_;
  std::size_t standardInputIndex_ = 0;  // of the "-" that reads it
  std::string stateDirectory_;
  std::string url_;
  bool again_ = false;
  std::map<std::string, std::unique_ptr<Memory>> memories_;  // by directory
  std::size_t index_ = 0;
  std::int64_t offset_ = 0;
  bool started_ = false;  // offset_ is set for paths_[index_]
  std::optional<QueuedFrame> next_;
  std::int64_t unstamped_ = 0;
  std::int64_t skippedBytes_ = 0;
  std::string problem_;
  std::vector<std::string> problems_;
};

}  // namespace qz7rv
