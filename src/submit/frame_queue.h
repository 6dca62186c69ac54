#pragma once

// The frames waiting to be submitted, read from KISS files: the capture
// files of live reception (in capture order, from a cursor kept on disk) or
// the files given to --submit. Every frame goes with the time stamp of the
// time-stamp frame right before it, as the capture files write them.

#include <cstdint>
#include <deque>
#include <functional>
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
  std::string file;        // the file it was read from, as its queue names it
  std::int64_t begin = 0;  // offset where the frame's record (with what came before it) begins
  std::int64_t end = 0;    // offset just past the frame in that file
};

// How far each file is done when frames are done in any order: a file's
// offset moves over a frame only once every frame before it is done too.
class DonePrefix {
 public:
  // The frame [begin, end) of `file` is done; true when the file's offset moved.
  bool Done(SubmittedOffsets& offsets, const std::string& file, std::int64_t begin, std::int64_t end);
  void Clear() { ahead_.clear(); }
  void Forget(const std::string& file) { ahead_.erase(file); }

 private:
  std::map<std::string, std::map<std::int64_t, std::int64_t>> ahead_;  // file -> begin -> end, past its offset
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

// Frames are handed out in order, several at a time if the submitter
// wishes, and done in any order: what is kept (the cursor) moves over the
// frames done without a gap before them, so that a frame handed out and
// never done (its request failed, the program was killed) goes again.
class FrameQueue {
 public:
  virtual ~FrameQueue() = default;
  // The next frame not handed out yet. None when every frame so far is
  // handed out, when the queue cannot be read (Problem()), or while it
  // waits for its cursor to reach the disk (Held()).
  virtual std::optional<QueuedFrame> Next() = 0;
  // A frame that Next() gave has been delivered or refused.
  virtual void Done(const QueuedFrame& frame) = 0;
  // How many frames may be handed out and not done yet at once.
  virtual std::size_t Window() const { return 1; }
  // Frames wait for the cursor to reach the disk before more are handed out;
  // the wake-up (see SetWake) says when they may go on.
  virtual bool Held() const { return false; }
  // Called, from any thread, when something the queue waited for happened.
  virtual void SetWake(std::function<void()> wake) { (void)wake; }
  // How far each file is done (in memory, ahead of the disk by at most a
  // save); none before the queue has read its cursor.
  virtual std::optional<SubmittedOffsets> DoneOffsets() const { return std::nullopt; }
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

  // More frames are not handed out while this many done are not on disk.
  static constexpr std::int64_t kUnsavedLimit = 2 * CursorSaver::kSaveFrames;
  // Frames handed out and not done yet, at most: requests under way at once.
  static constexpr std::size_t kWindow = 16;

  CaptureQueue(std::string directory, SubmitCursor& cursor, Clock utcNow = nullptr);
  ~CaptureQueue() override;
  std::optional<QueuedFrame> Next() override;
  void Done(const QueuedFrame& frame) override;
  const std::string& Problem() const override { return problem_; }
  std::vector<std::string> TakeNotices() override;
  std::size_t Window() const override { return kWindow; }
  bool Held() const override;
  void SetWake(std::function<void()> wake) override;
  std::optional<SubmittedOffsets> DoneOffsets() const override;
  // Puts what is done on disk now and waits for it; false with Problem().
  bool Finish();

 private:
  struct Candidate {
    std::string name;
    std::int64_t size = 0;
  };
  // Reads the cursor once; false with problem_ when it cannot be read.
  bool LoadCursor();
  // Reads the next frames of the queue into ahead_.
  void ReadAhead();
  // The user's own capture files of the place that the queue looks at, in
  // order of their names; names the others once.
  std::vector<Candidate> CaptureFiles(int directory);
  void Notice(const std::string& name, const std::string& line);

  std::string directory_;
  SubmitCursor& cursor_;
  Clock utcNow_;
  bool loaded_ = false;
  SubmittedOffsets submitted_;  // done, in memory
  DonePrefix donePrefix_;
  // How far each file is read: frames before it are handed out or in ahead_.
  std::map<std::string, std::int64_t> read_;
  std::deque<QueuedFrame> ahead_;
  std::unique_ptr<CursorSaver> saver_;
  // The size a file had when it was last read to its end without a frame;
  // it is read again only once it has grown.
  std::map<std::string, std::int64_t> readToEnd_;
  std::map<std::string, std::string> noticed_;  // name -> what was said of it
  std::vector<std::string> notices_;
  std::string problem_;
};

// The files of --submit, one after the other, each read once, one frame
// handed out at a time, its record kept before the next. The first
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
  void Done(const QueuedFrame& frame) override;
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
  std::int64_t unstamped_ = 0;
  std::int64_t skippedBytes_ = 0;
  std::string problem_;
  std::vector<std::string> problems_;
};

}  // namespace qz7rv
