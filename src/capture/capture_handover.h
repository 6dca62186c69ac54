#pragma once

// Handing a capture place over between two capturers of one stream: the
// window and a recorder connected to the same KISS server, capturing into
// the same place. Only the holder of a capture file's lock writes; the other
// keeps the frames it receives meanwhile in a bounded ring. When the lock
// comes free (the holder ended, was killed or lost its connection), the
// other takes it and appends exactly the frames that follow the file's last
// one, found by lining its ring up with the end of the capture files.
//
// The two programs read the stream through sockets of their own, so at the
// takeover either may be ahead: the waiting program may hold frames the
// holder never wrote (it had stopped reading), or the holder may have
// written frames the waiting program has not read yet. Frames are matched
// by their bytes, and by their stamps within kStampTolerance (each program
// stamps a frame with its own arrival).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_file.h"

namespace qz7rv {

// One frame of a capture: its bytes as the file holds them (command byte 0
// first) and its stamp, milliseconds since 1970 UTC.
struct CapturedFrame {
  std::vector<std::uint8_t> bytes;
  std::int64_t utcMilliseconds = 0;
};
using CapturedFrames = std::deque<CapturedFrame>;

// The bound of the ring and of the file's end that it is lined up with.
inline constexpr std::size_t kHandoverFrames = 4096;
// The run of frames in a row that must match to line the two up, unless one
// of them holds fewer frames than that before the other's end.
inline constexpr std::size_t kHandoverRun = 4;
// The most that two programs' stamps of one frame may differ.
inline constexpr std::chrono::milliseconds kStampTolerance{30000};

// The records at the end of an open capture file: its last `maxFrames`
// telemetry frames that follow a time-stamp frame, in order, appended to
// `out`. A record cut short at the end of the file is left out, as the KISS
// decoder leaves it out. False when the file cannot be read.
bool ReadCaptureTail(int fd, std::size_t maxFrames, CapturedFrames& out);

// How the frames received while locked out (`buffered`, oldest first) line
// up with the last frames of the capture (`file`, oldest first).
struct CaptureAlignment {
  enum class Kind {
    // The file's last frame is buffered[writeFrom - 1]: the buffered
    // frames from writeFrom on are missing from the file.
    FileEndFound,
    // Every buffered frame is in the file, which goes on beyond the newest
    // of them: the frames the file holds next are still to come.
    FileAhead,
    // No run of frames lines the two up: the file is empty, or holds
    // another stream, or ended before the first buffered frame.
    NoOverlap,
  };
  Kind kind = Kind::NoOverlap;
  std::size_t writeFrom = 0;
};
// The two line up where the last kHandoverRun frames before the end of
// either match (fewer where one of them starts closer to that end). Of
// several ways to line them up, the one that writes the most frames is
// taken, so that frames whose bytes repeat are written twice rather than
// missed.
CaptureAlignment AlignCapture(const CapturedFrames& file, const CapturedFrames& buffered);

// A capture file that other capturers of the same stream may hold. Frames
// go in through Take(); while another capturer holds the file they are kept
// (the newest kHandoverFrames), none counted as not written, and the next
// frame, or TryTakeOver() on a timer, takes the file as soon as it is free:
//   - the file of the frame's UTC day is locked, and the files of the days
//     before and after are checked to be held by no one (at UTC midnight the
//     holder may still be writing the earlier day's file), each sealed with a
//     FEND when a killed holder left its last frame cut short;
//   - the last kHandoverFrames frames of the three days' files are lined up
//     with the ring (AlignCapture): the frames that follow the file's end are
//     written; while the file is ahead, the frames that arrive are held until
//     the file's end comes; when nothing lines up, every frame of the ring is
//     written (none is lost; frames may then be in the file twice).
class SharedCapture {
 public:
  // Called for every frame written, with its stamp, in the order written.
  using Written = std::function<void(std::int64_t utcMilliseconds)>;

  explicit SharedCapture(std::string directory = {});

  CaptureFile& File() { return file_; }
  const CaptureFile& File() const { return file_; }

  // Opens the file of that day at the start; false when it cannot be opened
  // (also when another capturer holds it: LockedOutBy() tells).
  bool Start(std::int64_t utcMilliseconds);

  // A frame received: written, kept while another capturer holds the file,
  // or held while lining up after a takeover. False only when writing
  // failed (File().Error() says why; the frame is counted not written).
  bool Take(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds, const Written& written);

  // Takes the file over when it has come free, for a frame stamped
  // utcMilliseconds (now). True when this capturer holds it afterwards.
  bool TryTakeOver(std::int64_t utcMilliseconds, const Written& written);

  // Reception ends or pauses (connection lost, program ends): frames held
  // while lining up are settled (written, or dropped when the file holds
  // them), and the file is synced and closed, so that another capturer can
  // take over. The ring of a capturer that is locked out is kept.
  void Release(const Written& written);

  // Another capturer holds the file: its process, -1 when it cannot be told;
  // 0 when this one may write.
  long LockedOutBy() const { return lockedOutBy_; }
  // Frames kept or held, not written yet.
  std::size_t FramesKept() const { return ring_.size(); }

 private:
  enum class State { Writing, LockedOut, LiningUp };

  void Keep(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds);
  bool LockAndReadTail(std::int64_t utcMilliseconds);
  // Writes ring_[from..], empties the ring; false on a failed write.
  bool WriteKept(std::size_t from, const Written& written);
  bool LineUp(const Written& written);

  CaptureFile file_;
  State state_ = State::Writing;
  long lockedOutBy_ = 0;
  CapturedFrames ring_;
  CapturedFrames tail_;  // the end of the capture files, while lining up
};

}  // namespace qz7rv
